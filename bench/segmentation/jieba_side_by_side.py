#!/usr/bin/python3
"""Runs the 1 MB mixed text through WordSegmentation (the bench_segmentation benchmark), jieba
(Debian's python3-jieba) and the two fastest ports of jieba reachable here, cppjieba (the npm
package nodejieba, built from its C++ source) and jieba-rs (the npm package @node-rs/jieba).
Each cuts the whole text in one call in its default mode (accurate cutting with HMM), with its
dictionary loaded before the clock starts, timed in CPU time. Prints each throughput in UTF-8
megabytes per second and WordSegmentation's ratio to each.

The npm packages are installed, pinned by node/package-lock.json, into node/node_modules on the
first run; nodejieba is compiled there (g++, make and python3 are installed from Debian when
missing).

Usage: jieba_side_by_side.py BUILD_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_DIR = os.path.join(HERE, "node")
NODEJIEBA_ADDON = os.path.join(NODE_DIR, "node_modules", "nodejieba", "build", "Release",
                               "nodejieba.node")
RUST_PORT = os.path.join(NODE_DIR, "node_modules", "@node-rs", "jieba", "package.json")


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


def apt_install(commands_to_packages):
    missing = [package for command, package in commands_to_packages if not shutil.which(command)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=env)


def install_node_ports():
    """The two npm packages, as the lock file pins them; nodejieba's addon compiled from its
    source when no prebuilt one can be fetched."""
    if os.path.exists(NODEJIEBA_ADDON) and os.path.exists(RUST_PORT):
        return
    apt_install([("node", "nodejs"), ("npm", "npm")])
    # The package's own install step calls npx for a tool it does not depend on; it is run
    # below with the tool the package does depend on.
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--ignore-scripts"], cwd=NODE_DIR,
                   check=True)
    apt_install([("g++", "g++"), ("make", "make"), ("python3", "python3")])
    build = [os.path.join(NODE_DIR, "node_modules", ".bin", "node-pre-gyp"), "install",
             "--fallback-to-build"]
    if os.path.exists("/usr/include/node/node.h"):
        build.append("--nodedir=/usr")  # the headers of the installed node, not a download
    subprocess.run(build, cwd=os.path.join(NODE_DIR, "node_modules", "nodejieba"), check=True)


def node_ports_seconds(path):
    install_node_ports()
    output = subprocess.run(["node", os.path.join(NODE_DIR, "cut.js"), path, "3"], check=True,
                            capture_output=True, text=True).stdout
    return json.loads(output)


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
    ports = node_ports_seconds(path)
    cppjieba = size / ports["cppjieba"]["seconds"] / 1e6
    jieba_rs = size / ports["jieba_rs"]["seconds"] / 1e6
    print(f"text: {path} ({size / 1e6:.2f} MB UTF-8)")
    print(f"WordSegmentation: {arbel:8.2f} MB/s (CPU time, best of 5)")
    print(f"jieba (default):  {jieba:8.2f} MB/s (CPU time, best of 3; {words} tokens)")
    print(f"cppjieba:         {cppjieba:8.2f} MB/s (nodejieba, CPU time, best of 3; "
          f"{ports['cppjieba']['tokens']} tokens)")
    print(f"jieba-rs:         {jieba_rs:8.2f} MB/s (@node-rs/jieba, CPU time, best of 3; "
          f"{ports['jieba_rs']['tokens']} tokens)")
    print(f"ratio to jieba:    {arbel / jieba:8.1f} x")
    print(f"ratio to cppjieba: {arbel / cppjieba:8.1f} x")
    print(f"ratio to jieba-rs: {arbel / jieba_rs:8.1f} x")

if __name__ == "__main__":
    main()
