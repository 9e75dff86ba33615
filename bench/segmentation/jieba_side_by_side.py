#!/usr/bin/python3
"""Runs the 1 MB mixed text through jieba (Debian's python3-jieba, default mode: accurate
cutting with HMM) and through WordSegmentation (the bench_segmentation benchmark), and prints
both throughputs in UTF-8 megabytes per second and their ratio.

Usage: jieba_side_by_side.py BUILD_DIR
"""

import json
import os
import subprocess
import sys
import time


def jieba_throughput(text, repetitions=3):
    import jieba

    jieba.setLogLevel(60)
    jieba.initialize()  # the dictionary load is not part of the cut, as Config is not
    size = len(text.encode("utf-8"))
    best = float("inf")
    for _ in range(repetitions):
        start = time.process_time()
        words = jieba.lcut(text)
        best = min(best, time.process_time() - start)
    return size / best / 1e6, len(words)


def arbel_throughput(build_dir):
    program = os.path.join(build_dir, "bench", "segmentation", "bench_segmentation")
    output = subprocess.run(
        [program, "--benchmark_filter=BM_WordSegmentation/", "--benchmark_repetitions=5",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(output)["benchmarks"] if b.get("run_type") == "iteration"]
    # CPU time per run: the machine may be shared, and jieba is timed the same way.
    best = min(b["cpu_time"] for b in runs) / 1e3  # milliseconds -> seconds
    return best


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: jieba_side_by_side.py BUILD_DIR")
    build_dir = sys.argv[1]
    path = os.path.join(build_dir, "system", "corpus", "mixed.txt")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    size = len(text.encode("utf-8"))
    arbel_seconds = arbel_throughput(build_dir)
    arbel = size / arbel_seconds / 1e6
    jieba, words = jieba_throughput(text)
    print(f"text: {path} ({size / 1e6:.2f} MB UTF-8)")
    print(f"WordSegmentation: {arbel:8.2f} MB/s (CPU time, best of 5)")
    print(f"jieba (default):  {jieba:8.2f} MB/s (CPU time, best of 3; {words} tokens)")
    print(f"ratio:            {arbel / jieba:8.1f} x")


if __name__ == "__main__":
    main()
