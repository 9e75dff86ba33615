#!/usr/bin/python3
"""Cost curves of Trovano from 10,000 to 1,000,000 pages (run through bench/scale/run).

At each size N a generated site (site_server.cpp: paragraphs of the LibreOffice help in zh-CN,
zh-TW and en-US recombined with a fixed seed, section index pages, navigation, related links,
footer) is served on 127.0.0.1 and measured in one run:

  * crawl + index: pages/s and the crawl's own time per phase, peak RSS of `trovano index`;
  * the data folder's bytes per page;
  * full answers over HTTP from `trovano serve --answer-cache 0`: median and p99 for a fixed
    query set (rare words, common words, two words, mixed script), peak RSS of the server;
  * a re-crawl of the unchanged site, then of the site with 1 % of its pages changed: time, pages
    indexed again, and the index files rewritten (inode or modification time changed).

Results are merged by size into docs/scale-results.json; docs/scale-results.md (the table) and
docs/scale-plot.png (pages on a log axis) are written from all sizes measured so far.
"""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
WORK = HERE / "work"
DOCS = REPO / "docs"
RESULTS = DOCS / "scale-results.json"
TROVANO = Path(os.environ.get("TROVANO", REPO / "build-scale/src/app/trovano"))
SEED = 1
CHANGED_SEED, CHANGED_PERCENT = 7, 1.0
ROUNDS = int(os.environ.get("ROUNDS", "20"))

sys.path.insert(0, str(REPO / "bench/site"))
import bench as site_bench  # noqa: E402  (the site benchmark's fetch and text of the help)

QUERIES = [
    ("rare", "数据透视表"), ("rare", "樞紐分析表"), ("rare", "regular expressions"),
    ("rare", "超链接"),
    ("common", "表格"), ("common", "格式"), ("common", "cell"), ("common", "文件"),
    ("two words", "页眉 页脚"), ("two words", "insert table"), ("two words", "字型 大小"),
    ("mixed script", "Calc 公式"), ("mixed script", "SQL 查询"), ("mixed script", "PDF 匯出"),
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def paragraphs_file():
    """One "language<TAB>paragraph" a line from the help's main texts (made once)."""
    target = WORK / "paragraphs.tsv"
    if target.exists():
        return target
    site_bench.fetch_site()
    corpus = site_bench.load_corpus(site_bench.page_paths())
    seen, lines = set(), []
    for path, _title, text in corpus:
        language = path.split("/")[0]
        shortest = 40 if language == "en-US" else 12
        for paragraph in text.split("\n"):
            paragraph = paragraph.strip().replace("\t", " ")
            if len(paragraph) >= shortest and paragraph not in seen:
                seen.add(paragraph)
                lines.append(f"{language}\t{paragraph}\n")
    WORK.mkdir(parents=True, exist_ok=True)
    target.write_text("".join(lines), encoding="utf-8")
    return target


class Site:
    """site_server on a free port (or `port`: a site changed in place keeps its addresses);
    `changed` serves the site with 1 % of its pages changed."""

    def __init__(self, pages, changed=False, port=None):
        self.port = port or free_port()
        args = [str(WORK / "bin/site_server"), str(self.port), str(paragraphs_file()),
                str(pages), str(SEED)]
        if changed:
            args += [str(CHANGED_SEED), str(CHANGED_PERCENT)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        if not self.proc.stdout.readline().startswith("ready"):
            raise SystemExit("site_server did not start")
        self.url = f"http://127.0.0.1:{self.port}/"

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait()


def index_files(data):
    """name -> (inode, modification time) of every file of the index folder: the page cache and
    hash files, and the word index files of the published generation (index/blocks, where a
    block kept from the previous generation is a hard link to the same inode)."""
    files = {}
    for folder, prefix in ((data / "index", ""), (data / "index" / "blocks", "blocks/")):
        if not folder.is_dir():
            continue
        for entry in os.scandir(folder):
            if entry.is_file():
                info = entry.stat()
                files[prefix + entry.name] = (info.st_ino, info.st_mtime_ns)
    return files


def rewritten(before, after):
    return sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))


def folder_bytes(path):
    return sum(p.stat().st_size for p in Path(path).rglob("*") if p.is_file())


def folder_bytes_on_disk(path):
    """What the files take on the disk: the statistic files of the index are sparse (a slot for
    every word identifier, most never written), so this is less than their apparent size."""
    return sum(p.stat().st_blocks * 512 for p in Path(path).rglob("*") if p.is_file())


def crawl(site, data, pages, log):
    """One `trovano index` run under /usr/bin/time -v: wall seconds, peak RSS and its summary."""
    max_pages = pages + pages // 100 + 10
    cmd = ["/usr/bin/time", "-v", str(TROVANO), "index", site.url, "--data", str(data),
           "--delay", "0", "--max-pages", str(max_pages)]
    start = time.perf_counter()
    with open(log, "w") as out:
        done = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT)
    seconds = time.perf_counter() - start
    text = Path(log).read_text(errors="replace")
    if done.returncode != 0:
        raise SystemExit(f"trovano index failed ({done.returncode}), see {log}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) * 1024
    # CPU time as well as the wall clock: on a shared machine the wall-clock rate of two crawls
    # minutes apart can differ by a third with nothing changed.
    cpu = sum(float(re.search(name + r" time \(seconds\): ([\d.]+)", text).group(1))
              for name in ("User", "System"))
    summary = re.findall(r"fetched (\d+), indexed (\d+), unchanged (\d+), skipped (\d+), "
                         r"errors (\d+), queued (\d+), ([\d.]+) pages/s in ([\d.]+) s", text)[-1]
    phases = dict((name, float(value)) for name, value in
                  re.findall(r"(setup|fetch|analyse|segment|store|index files) ([\d.]+) s",
                             text.split("time:")[-1].splitlines()[0]))
    not_modified = re.search(r"not modified \(answered 304, nothing rewritten\): (\d+)", text)
    fetched, indexed, unchanged, skipped, errors, _queued, rate, elapsed = summary
    return {"wall_s": seconds, "cpu_s": cpu, "peak_rss_bytes": rss, "fetched": int(fetched),
            "indexed": int(indexed), "unchanged": int(unchanged), "skipped": int(skipped),
            "errors": int(errors), "pages_per_s": float(rate), "elapsed_s": float(elapsed),
            "not_modified": int(not_modified.group(1)) if not_modified else 0,
            "phases_s": phases}


class Server:
    """`trovano serve --answer-cache 0` on a free port."""

    def __init__(self, data):
        self.port = free_port()
        self.proc = subprocess.Popen([str(TROVANO), "serve", "--data", str(data), "--port",
                                      str(self.port), "--answer-cache", "0"],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if "http://" not in line:
            self.close()
            raise SystemExit(f"trovano serve did not start: {line!r}")

    def memory(self):
        """Peak RSS, and the resident memory now: anonymous (the process's own) and file-backed
        (pages of trovano.db and the index files mapped in, which the kernel can drop)."""
        status = Path(f"/proc/{self.proc.pid}/status").read_text()
        field = lambda name: int(re.search(name + r":\s+(\d+) kB", status).group(1)) * 1024
        return field("VmHWM"), field("RssAnon"), field("RssFile")

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait()


def query_latencies(server):
    """Every query once to warm up, then ROUNDS rounds timed: {kind: [ms]}, totals per query."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port)

    def ask(query):
        path = "/api/search?" + urllib.parse.urlencode({"q": query, "limit": 10})
        start = time.perf_counter()
        connection.request("GET", path)
        answer = connection.getresponse()
        body = answer.read()
        elapsed = (time.perf_counter() - start) * 1000
        if answer.status != 200:
            raise SystemExit(f"query {query!r} answered {answer.status}")
        return elapsed, json.loads(body)

    totals = {query: ask(query)[1]["total"] for _, query in QUERIES}
    by_kind, match = {}, {}
    for _ in range(ROUNDS):
        for kind, query in QUERIES:
            elapsed, answer = ask(query)
            by_kind.setdefault(kind, []).append(elapsed)
            # The part before ranking and snippets: segmenting, lookups, the engine, matching.
            match.setdefault(query, []).append(answer["match_seconds"] * 1000)
    connection.close()
    return by_kind, totals, {q: statistics.median(v) for q, v in match.items()}


def percentile(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))]


def measure_queries(data, result):
    """The query figures of `result` from `trovano serve` over the data folder `data`."""
    server = Server(data)
    try:
        by_kind, totals, match_ms = query_latencies(server)
        (result["serve_peak_rss_bytes"], result["serve_anon_bytes"],
         result["serve_file_bytes"]) = server.memory()
    finally:
        server.close()
    every = [ms for values in by_kind.values() for ms in values]
    result["query_ms"] = {"median": statistics.median(every), "p99": percentile(every, 0.99),
                          "by_kind": {kind: {"median": statistics.median(v),
                                             "p99": percentile(v, 0.99)}
                                      for kind, v in by_kind.items()}}
    result["query_totals"] = totals
    result["query_match_median_ms"] = match_ms


def measure(pages):
    data = WORK / f"data-{pages}"
    shutil.rmtree(data, ignore_errors=True)
    result = {"pages": pages}
    site = Site(pages)
    try:
        first = crawl(site, data, pages, WORK / f"index-{pages}.log")
        result["crawl"] = first
        result["indexed_pages"] = first["indexed"]
        result["data_bytes"] = folder_bytes(data)
        result["data_bytes_per_page"] = result["data_bytes"] / max(1, first["indexed"])
        result["data_bytes_on_disk"] = folder_bytes_on_disk(data)
        result["index_bytes"] = folder_bytes(data / "index")
        result["db_bytes"] = folder_bytes(data) - result["index_bytes"]

        measure_queries(data, result)

        before = index_files(data)
        again = crawl(site, data, pages, WORK / f"recrawl-{pages}.log")
        again["index_files_rewritten"] = len(rewritten(before, index_files(data)))
        result["recrawl_unchanged"] = again
    finally:
        site.close()
    changed_site = Site(pages, changed=True, port=site.port)
    try:
        before = index_files(data)
        changed = crawl(changed_site, data, pages, WORK / f"recrawl-changed-{pages}.log")
        changed["index_files_rewritten"] = len(rewritten(before, index_files(data)))
        changed["index_files"] = len(before)
        result["recrawl_changed"] = changed
    finally:
        changed_site.close()
    result["recrawl_speedup"] = first["wall_s"] / max(1e-9, result["recrawl_unchanged"]["wall_s"])
    if os.environ.get("KEEP_DATA") != "1":
        shutil.rmtree(data, ignore_errors=True)
    return result


def load_results():
    if RESULTS.exists():
        return json.loads(RESULTS.read_text())
    return {"sizes": {}}


def mib(n):
    return n / (1 << 20)


def on_disk(result):
    """" (4,359 B)": the bytes a page takes on the disk, when measured."""
    if "data_bytes_on_disk" in result:
        return f" ({result['data_bytes_on_disk'] / max(1, result['indexed_pages']):,.0f} B)"
    if "data_bytes_on_disk_after_recrawls" in result:
        return (f" ({result['data_bytes_on_disk_after_recrawls'] / max(1, result['indexed_pages']):,.0f}"
                " B after the re-crawls)")
    return ""


def cpu_per_page(crawl):
    """"; CPU 0.72 ms a page", when the crawl's CPU time was measured."""
    if "cpu_s" not in crawl:
        return ""
    return f"; CPU {crawl['cpu_s'] * 1000 / max(1, crawl['indexed']):.2f} ms a page"


def table(results):
    rows = [
        "| pages | crawl + index | phases (fetch / analyse / segment / store / index files) | "
        "index peak RSS | serve peak RSS | data / page (on disk) | answer median | answer p99 | "
        "re-crawl unchanged | re-crawl 1 % changed |",
        "|---:|---:|---|---:|---:|---:|---:|---:|---|---|",
    ]
    for key in sorted(results["sizes"], key=int):
        r = results["sizes"][key]
        c, p = r["crawl"], r["crawl"]["phases_s"]
        u, ch = r["recrawl_unchanged"], r["recrawl_changed"]
        rows.append(
            f"| {int(key):,} | {c['indexed'] / c['elapsed_s']:,.0f} pages/s ({c['elapsed_s']:,.0f} s){cpu_per_page(c)} "
            f"| {p.get('fetch', 0):,.0f} / {p.get('analyse', 0):,.0f} / {p.get('segment', 0):,.0f}"
            f" / {p.get('store', 0):,.0f} / {p.get('index files', 0):,.0f} s "
            f"| {mib(c['peak_rss_bytes']):,.0f} MiB | {mib(r['serve_peak_rss_bytes']):,.0f} MiB "
            f"| {r['data_bytes_per_page']:,.0f} B{on_disk(r)} | {r['query_ms']['median']:.2f} ms "
            f"| {r['query_ms']['p99']:.2f} ms "
            f"| {u['wall_s']:,.1f} s ({r['recrawl_speedup']:.1f}x faster), "
            f"{u['not_modified']:,} answered 304, {u['index_files_rewritten']} files rewritten "
            f"| {ch['wall_s']:,.1f} s, {ch['indexed']:,} indexed again, "
            f"{ch['index_files_rewritten']} of {ch['index_files']} files rewritten |")
    return "\n".join(rows) + "\n"


def plot(results):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    keys = sorted(results["sizes"], key=int)
    rs = [results["sizes"][k] for k in keys]
    x = [int(k) for k in keys]
    fig, axes = plt.subplots(2, 2, figsize=(11, 8))
    ax = axes[0][0]
    ax.plot(x, [r["crawl"]["indexed"] / r["crawl"]["elapsed_s"] for r in rs], "o-",
            label="first crawl + index")
    ax.plot(x, [r["crawl"]["indexed"] / r["recrawl_unchanged"]["wall_s"] for r in rs], "s--",
            label="re-crawl, unchanged (pages checked/s)")
    ax.set_yscale("log")
    ax.set_ylabel("pages / s")
    ax.set_title("Crawl rate")
    ax = axes[0][1]
    ax.plot(x, [mib(r["crawl"]["peak_rss_bytes"]) for r in rs], "o-", label="trovano index")
    ax.plot(x, [mib(r["serve_peak_rss_bytes"]) for r in rs], "s-", label="trovano serve")
    ax.axhline(1024, color="grey", linestyle=":", label="1 GiB")
    ax.set_ylabel("MiB")
    ax.set_title("Peak resident memory")
    ax = axes[1][0]
    ax.plot(x, [r["query_ms"]["median"] for r in rs], "o-", label="median")
    ax.plot(x, [r["query_ms"]["p99"] for r in rs], "s-", label="p99")
    ax.set_yscale("log")
    ax.set_ylabel("ms")
    ax.set_title("Full answer over HTTP (no answer cache)")
    ax = axes[1][1]
    ax.plot(x, [r["data_bytes_per_page"] for r in rs], "o-", label="data folder")
    ax.plot(x, [r["index_bytes"] / r["indexed_pages"] for r in rs], "s-", label="index/")
    ax.plot(x, [r["db_bytes"] / r["indexed_pages"] for r in rs], "^-", label="trovano.db")
    ax.set_ylabel("bytes / page")
    ax.set_title("Disk")
    for row in axes:
        for ax in row:
            ax.set_xscale("log")
            ax.set_xlabel("pages")
            ax.grid(True, which="both", alpha=0.3)
            ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(DOCS / "scale-plot.png", dpi=100)


def write_outputs(results):
    RESULTS.write_text(json.dumps(results, indent=1, ensure_ascii=False) + "\n")
    (DOCS / "scale-results.md").write_text(
        "<!-- written by bench/scale/run -->\n" + table(results))
    plot(results)


def main():
    sizes = [int(s.replace("_", "").replace(",", ""))
             for s in os.environ.get("SIZES", "10000 100000 1000000").split()]
    results = load_results()
    if "--queries" in sys.argv:
        # The query figures again, over the data folders a run with KEEP_DATA=1 kept, with the
        # program as built now; the crawl figures stay as they were.
        for pages in sizes:
            data = WORK / f"data-{pages}"
            if str(pages) not in results["sizes"] or not (data / "trovano.db").exists():
                raise SystemExit(f"no kept data folder for {pages:,} pages: run with KEEP_DATA=1")
            print(f"scale: queries over {pages:,} pages ...", flush=True)
            result = results["sizes"][str(pages)]
            measure_queries(data, result)
            result["queries_measured_at"] = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
            write_outputs(results)
            print(json.dumps({"pages": pages, "query_ms": result["query_ms"]}), flush=True)
    elif "--table" not in sys.argv:
        for pages in sizes:
            print(f"scale: {pages:,} pages ...", flush=True)
            result = measure(pages)
            result["measured_at"] = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
            results["sizes"][str(pages)] = result
            write_outputs(results)
            print(json.dumps({k: result[k] for k in ("pages", "data_bytes_per_page",
                                                     "query_ms", "recrawl_speedup")}),
                  flush=True)
    write_outputs(results)
    print(table(results))


if __name__ == "__main__":
    main()
