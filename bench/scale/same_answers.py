#!/usr/bin/python3
"""What a crawl leaves behind, written to a folder so that two builds can be compared.

    bench/scale/same_answers.py OUT [--trovano PATH] [--pages N]

Crawls the bundled sample site (`trovano demo --no-serve`) and a generated site of N pages
(site_server, 2,000 by default), then re-crawls the generated site with 1 % of its pages
changed, and writes for each data folder: the pages' rows (all but the time they were indexed
and the unused hash_recorded),
the words, the bytes of every index file (the page cache, the hash records and the published
blocks, as digests) and the JSON answers to a fixed query set. Run it with the program as it
was and as it is now, into two folders, and compare them with `diff -r`: a change that writes
less must leave them the same. Run by hand, never by the test suite.
"""

import argparse
import hashlib
import json
import os
import signal
import socket
import sqlite3
import subprocess
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
SAMPLE_SITE = REPO / "data/sample-site"
# Fixed ports: addresses hold the port, and two runs must crawl the same addresses.
SAMPLE_PORT, GENERATED_PORT = 18731, 18732

QUERIES = ["熊猫", "表格", "樞紐分析表", "数据透视表", "格式", "cell", "insert table",
           "页眉 页脚", "Calc 公式", "PDF 匯出", "文件", "regular expressions", "字型 大小"]


def port_is_free(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) != 0


def without_timings(value):
    """The answer with every measured duration left out: they differ from run to run."""
    if isinstance(value, dict):
        return {k: without_timings(v) for k, v in value.items()
                if "seconds" not in k and not k.endswith("_ms")}
    if isinstance(value, list):
        return [without_timings(v) for v in value]
    return value


def file_digests(data):
    index = data / "index"
    digests = {}
    for folder in (index, index / "blocks"):
        for entry in sorted(folder.iterdir()):
            if entry.is_file():
                name = str(entry.relative_to(index))
                digests[name] = hashlib.sha256(entry.read_bytes()).hexdigest()
    return digests


def tables(data):
    db = sqlite3.connect(f"file:{data / 'trovano.db'}?mode=ro", uri=True)
    # When a page was indexed differs from run to run; hash_recorded is no longer kept.
    columns = [row[1] for row in db.execute("PRAGMA table_info(pages)")
               if row[1] not in ("indexed_at", "hash_recorded")]
    pages = [list(row) for row in
             db.execute(f"SELECT {', '.join(columns)} FROM pages ORDER BY page_id")]
    words = [list(row) for row in db.execute("SELECT word_id, word FROM words ORDER BY word_id")]
    db.close()
    return {"pages_columns": columns, "pages": pages, "words": words}


def capture(trovano, data, out):
    out.mkdir(parents=True, exist_ok=True)
    (out / "tables.json").write_text(json.dumps(tables(data), ensure_ascii=False, indent=0))
    (out / "files.json").write_text(json.dumps(file_digests(data), indent=1))
    answers = {}
    for query in QUERIES:
        done = subprocess.run([str(trovano), "search", query, "--data", str(data), "--json",
                               "--limit", "50"], capture_output=True, text=True, check=True)
        answers[query] = without_timings(json.loads(done.stdout))
    (out / "answers.json").write_text(json.dumps(answers, ensure_ascii=False, indent=1))


def site_server(pages, changed):
    binary = HERE / "work/bin/site_server"
    paragraphs = HERE / "work/paragraphs.tsv"
    if not binary.exists() or not paragraphs.exists():
        raise SystemExit("run bench/scale/run once first: it builds site_server and the paragraphs")
    args = [str(binary), str(GENERATED_PORT), str(paragraphs), str(pages), "1"]
    if changed:
        args += ["7", "1.0"]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    if not proc.stdout.readline().startswith("ready"):
        raise SystemExit("site_server did not start")
    return proc


def index(trovano, data, pages):
    subprocess.run([str(trovano), "index", f"http://127.0.0.1:{GENERATED_PORT}/", "--data",
                    str(data), "--delay", "0", "--max-pages", str(pages + pages // 100 + 10)],
                   stdout=subprocess.DEVNULL, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=Path)
    parser.add_argument("--trovano", type=Path, default=REPO / "build/src/app/trovano")
    parser.add_argument("--pages", type=int, default=2000)
    args = parser.parse_args()
    for port in (SAMPLE_PORT, GENERATED_PORT):
        if not port_is_free(port):
            raise SystemExit(f"port {port} is taken")
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        sample = work / "sample"
        subprocess.run([str(args.trovano), "demo", "--no-serve", "--site", str(SAMPLE_SITE),
                        "--data", str(sample), "--site-port", str(SAMPLE_PORT)],
                       stdout=subprocess.DEVNULL, check=True)
        capture(args.trovano, sample, args.out / "sample")

        generated = work / "generated"
        for name, changed in (("generated", False), ("generated-changed", True)):
            proc = site_server(args.pages, changed)
            try:
                index(args.trovano, generated, args.pages)
            finally:
                proc.send_signal(signal.SIGTERM)
                proc.wait()
            capture(args.trovano, generated, args.out / name)
    print(f"written to {args.out}")


if __name__ == "__main__":
    os.environ.setdefault("LC_ALL", "C.UTF-8")
    main()
