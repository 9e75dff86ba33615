#!/usr/bin/python3
"""Site search side by side: Trovano, Xapian (omindex), SQLite FTS5 (trigram) and Pagefind.

Run through bench/site/run, which prepares the tools. Every engine indexes the same 7,683 pages
of the LibreOffice help in zh-CN, zh-TW and en-US and answers the same queries (queries.txt).
Results of each engine are kept in work/results.json, so one engine can be measured again
(`bench/site/run trovano`) and the table is printed from all of them.

Beside the fixed queries, a known-item set (known_items.py, stored in known_items.tsv) asks
each engine for its top 10 pages for queries aimed at one drawn page each, and its title
queries cut inside their last word for what each engine gives a search box as the visitor
types.
"""

import argparse
import html
import json
import os
import re
import resource
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import time
import urllib.parse
import urllib.request
from pathlib import Path

import known_items

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
WORK = HERE / "work"
HELP = WORK / "root/usr/share/libreoffice/help"
LANGS = ("zh-CN", "zh-TW", "en-US")
PACKAGES = ("libreoffice-help-zh-cn", "libreoffice-help-zh-tw", "libreoffice-help-en-us")
RESULTS = WORK / "results.json"
KNOWN_ITEMS = HERE / "known_items.tsv"
ENGINES = ("trovano", "xapian", "fts5", "pagefind")
TROVANO_LIMIT = 500  # a Trovano search answers at most this many pages


# ---------------------------------------------------------------- the site


def fetch_site():
    """Downloads the three help packages and unpacks them (once)."""
    if HELP.is_dir() and all((HELP / lang).is_dir() for lang in LANGS):
        return
    debs = WORK / "deb"
    debs.mkdir(parents=True, exist_ok=True)
    subprocess.run(["apt-get", "download", *PACKAGES], cwd=debs, check=True)
    for deb in sorted(debs.glob("*.deb")):
        subprocess.run(["dpkg-deb", "-x", str(deb), str(WORK / "root")], check=True)


def page_paths():
    """Site-relative paths of every HTML page, sorted."""
    paths = []
    for lang in LANGS:
        paths += [p.relative_to(HELP).as_posix() for p in (HELP / lang).rglob("*.html")]
    return sorted(paths)


def write_listing(paths):
    """The page served at "/": one link per page, so a crawler can reach every page."""
    listing = WORK / "listing.html"
    links = "\n".join(f'<li><a href="/{html.escape(p)}">{html.escape(p)}</a></li>' for p in paths)
    listing.write_text(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>LibreOffice Help</title>"
        f"</head><body><ul>\n{links}\n</ul></body></html>\n", encoding="utf-8")
    return listing


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SiteServer:
    """The help tree on 127.0.0.1 (serve.cpp); mounts: extra "/prefix=directory" trees."""

    def __init__(self, listing, mounts=()):
        self.port = free_port()
        self.proc = subprocess.Popen(
            [str(WORK / "bin/serve"), str(self.port), str(HELP), str(listing), *mounts],
            stdout=subprocess.PIPE)
        self.proc.stdout.readline()
        self.url = f"http://127.0.0.1:{self.port}/"

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait()


# ---------------------------------------------------------------- main text and ground truth

BLOCK_TAG = re.compile(r"</?(?:p|div|h[1-6]|br|li|ul|ol|td|th|tr|table|pre)\b[^>]*>", re.I)
ANY_TAG = re.compile(r"<[^>]*>")
SPACES = re.compile(r"[ \t\r\f\v]+")


def main_text(page):
    """The page's title and the text of its content area, without the navigation and footer."""
    title = re.search(r"<title>(.*?)</title>", page, re.S)
    start = page.find('<div id="DisplayArea"')
    end = page.find('<div id="SearchFrame"', start)
    body = page[start:end] if start >= 0 else page
    body = re.sub(r"<(script|style)\b.*?</\1>", " ", body, flags=re.S | re.I)
    body = ANY_TAG.sub("", BLOCK_TAG.sub("\n", body))
    text = html.unescape(body)
    text = "\n".join(line.strip() for line in SPACES.sub(" ", text).split("\n") if line.strip())
    return html.unescape(title.group(1)).strip() if title else "", text


def load_corpus(paths):
    """[(path, title, text)] for every page, cached in work/corpus.json."""
    cache = WORK / "corpus.json"
    if cache.exists():
        return json.loads(cache.read_text(encoding="utf-8"))
    corpus = []
    for path in paths:
        title, text = main_text((HELP / path).read_text(encoding="utf-8", errors="replace"))
        corpus.append((path, title, text))
    cache.write_text(json.dumps(corpus, ensure_ascii=False), encoding="utf-8")
    return corpus


def load_queries():
    """[(category, query)] from queries.txt; "[name]" lines start a category."""
    queries, category = [], "?"
    for line in (HERE / "queries.txt").read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            category = line[1:-1]
        else:
            queries.append((category, line))
    return queries


def ground_truth(corpus, queries):
    """For each query the pages whose title or main text holds every query word (substring,
    case-insensitive)."""
    lowered = [(path, (title + "\n" + text).lower()) for path, title, text in corpus]
    truth = []
    for _, query in queries:
        words = query.lower().split()
        truth.append({path for path, text in lowered if all(w in text for w in words)})
    return truth


# ---------------------------------------------------------------- measuring helpers


def dir_bytes(path, apparent=False):
    """Space a file or folder takes on disk (allocated blocks), or its apparent size."""
    path = Path(path)
    files = [path] if path.is_file() else [p for p in path.rglob("*") if p.is_file()]
    if apparent:
        return sum(p.stat().st_size for p in files)
    return sum(p.stat().st_blocks * 512 for p in files)


def timed(fn, *args):
    start = time.perf_counter()
    result = fn(*args)
    return result, time.perf_counter() - start


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_timed(cmd, **kw):
    """Runs a command; (wall seconds, CPU seconds of the command and its children)."""
    start, cpu = time.perf_counter(), children_cpu()
    subprocess.run(cmd, check=True, **kw)
    return time.perf_counter() - start, children_cpu() - cpu


def measure_queries(queries, search, warmup=True):
    """Runs every query once to warm up, then again timed. search(query) -> iterable of page
    paths. Returns (latencies in ms, answers)."""
    if warmup:
        for _, q in queries:
            search(q)
    latencies, answers = [], []
    for _, q in queries:
        start = time.perf_counter()
        found = search(q)
        latencies.append((time.perf_counter() - start) * 1000)
        answers.append(sorted(found))
    return latencies, answers


def normalise(url_or_path):
    """Site-relative page path of an address, a URL path or a file path."""
    path = urllib.parse.urlsplit(url_or_path).path if "://" in url_or_path else url_or_path
    return urllib.parse.unquote(path).lstrip("/")


# ---------------------------------------------------------------- engines


class Unavailable(Exception):
    """An engine that cannot run here; its row stays as it was."""


def bench_fts5(paths, queries, server):
    db = WORK / "fts5.db"
    if db.exists():
        db.unlink()

    def build():
        con = sqlite3.connect(db)
        con.execute("CREATE VIRTUAL TABLE pages USING fts5(path UNINDEXED, title, body, "
                    "tokenize='trigram')")
        for path in paths:
            title, text = main_text((HELP / path).read_text(encoding="utf-8", errors="replace"))
            con.execute("INSERT INTO pages VALUES (?, ?, ?)", (path, title, text))
        con.commit()
        con.close()

    cpu = time.process_time()
    _, seconds = timed(build)
    cpu = time.process_time() - cpu
    con = sqlite3.connect(db)

    def search(query):
        match = " AND ".join('"' + w.replace('"', '""') + '"' for w in query.split())
        return [row[0] for row in con.execute("SELECT path FROM pages WHERE pages MATCH ?",
                                              (match,))]

    latencies, answers = measure_queries(queries, search)

    def top10(query, lang):
        # Terms without a letter or digit (a " - " in a title) would match nothing.
        words = [w for w in query.split() if any(c.isalnum() for c in w)]
        match = " AND ".join('"' + w.replace('"', '""') + '"' for w in words)
        return [row[0] for row in con.execute(
            "SELECT path FROM pages WHERE pages MATCH ? ORDER BY rank LIMIT 10", (match,))]

    return {"index_s": seconds, "index_cpu_s": cpu, "index_bytes": dir_bytes(db),
            "latency_ms": latencies,
            "answers": answers, "known_item": known_item_answers(top10),
            # Trigrams match inside words: an unfinished word is searched as it stands.
            "typing": known_item_answers(top10, typing_rows()),
            "note": "Python sqlite3, all matches, no ranking; index time includes HTML parsing"}


def bench_xapian(paths, queries, server):
    import xapian

    db, compact = WORK / "xapian", WORK / "xapian-compact"
    for d in (db, compact):
        shutil.rmtree(d, ignore_errors=True)
    env = dict(os.environ, XAPIAN_CJK_NGRAM="1")
    ignore = [f"-M{ext}:ignore" for ext in ("js", "png", "ods", "css", "svg", "gif", "ico")]
    seconds, cpu = run_timed(["omindex", "--db", str(db), "--url", "/", *ignore, str(HELP)],
                        env=env, stdout=subprocess.DEVNULL)
    compact_s, _ = run_timed(["xapian-compact", "--multipass", str(db), str(compact)],
                          stdout=subprocess.DEVNULL)
    database = xapian.Database(str(compact))
    parser = xapian.QueryParser()
    parser.set_database(database)
    parser.set_stemmer(xapian.Stem("english"))
    parser.set_stemming_strategy(xapian.QueryParser.STEM_SOME)
    parser.set_default_op(xapian.Query.OP_AND)
    flags = xapian.QueryParser.FLAG_DEFAULT | xapian.QueryParser.FLAG_CJK_NGRAM
    enquire = xapian.Enquire(database)
    total = database.get_doccount()

    def url_of(doc):
        for line in doc.get_data().decode("utf-8", "replace").split("\n"):
            if line.startswith("url="):
                return normalise(line[4:])
        return ""

    def parse(query, query_flags=flags):
        # python3-xapian 1.4.22 rejects some mixed queries ("Office 和 LibreOffice" with CJK
        # n-grams); those are parsed word by word and joined with AND, a word it still
        # rejects without operators and n-grams.
        try:
            return parser.parse_query(query, query_flags)
        except xapian.QueryParserError:
            parts = []
            for word in query.split():
                try:
                    parts.append(parser.parse_query(word, query_flags))
                except xapian.QueryParserError:
                    parts.append(parser.parse_query(word, 0))
            return xapian.Query(xapian.Query.OP_AND, parts)

    def top10(query, query_flags=flags):
        enquire.set_query(parse(query, query_flags))
        return [url_of(m.document) for m in enquire.get_mset(0, 10)]

    latencies, _ = measure_queries(queries, top10)
    known = known_item_answers(lambda query, lang: top10(query))
    # The query parser's own way for a search box: the last word also as a prefix.
    typing = known_item_answers(
        lambda query, lang: top10(query, flags | xapian.QueryParser.FLAG_PARTIAL), typing_rows())
    answers = []
    for _, query in queries:
        enquire.set_query(parse(query))
        answers.append(sorted(url_of(m.document) for m in enquire.get_mset(0, total)))
    return {"index_s": seconds, "index_cpu_s": cpu, "index_bytes": dir_bytes(compact),
            "latency_ms": latencies,
            "answers": answers, "known_item": known, "typing": typing,
            "extra": {"compact_s": compact_s, "uncompacted_bytes": dir_bytes(db),
                      "apparent_bytes": dir_bytes(compact, apparent=True)},
            "note": "python3-xapian, top 10 with BM25 and document data; CJK n-grams"}


def bench_pagefind(paths, queries, server):
    out = WORK / "pagefind"
    previous = json.loads(RESULTS.read_text()).get("pagefind") if RESULTS.exists() else None
    if os.environ.get("PAGEFIND_KEEP_INDEX") and previous and out.is_dir():
        seconds, cpu = previous["index_s"], previous["index_cpu_s"]
    else:
        shutil.rmtree(out, ignore_errors=True)
        binary = HERE / "node/node_modules/@pagefind/linux-x64/bin/pagefind_extended"
        seconds, cpu = run_timed([str(binary), "--site", str(HELP), "--output-path", str(out)],
                                 stdout=subprocess.DEVNULL)
        # Kept at once, so that a failure of the queries does not lose the indexing figures.
        stored = json.loads(RESULTS.read_text()) if RESULTS.exists() else {}
        stored["pagefind"] = {"index_s": seconds, "index_cpu_s": cpu, "index_bytes":
                              dir_bytes(out), "latency_ms": [], "answers": []}
        RESULTS.write_text(json.dumps(stored, ensure_ascii=False))
    # The bundle is served by a server started after it exists.
    listing = WORK / "listing.html"
    bundle = [f"/_pagefind{suffix}={out}" for suffix in ("", "_cn", "_tw")]
    pf_server = SiteServer(listing, bundle)
    try:
        qfile = WORK / "pagefind-queries.json"
        qfile.write_text(json.dumps([q for _, q in queries], ensure_ascii=False),
                         encoding="utf-8")
        done = subprocess.run(["node", str(HERE / "pagefind_query.mjs"),
                               pf_server.url + "_pagefind/", str(qfile)],
                              capture_output=True, text=True,
                              env=dict(os.environ, PAGEFIND_BUNDLE_DIR=str(out)))
        if done.returncode != 0:
            raise Unavailable("pagefind queries failed:\n" + done.stderr[-3000:])
        known = pagefind_known_items(pf_server.url + "_pagefind/", out)
        # pagefind.js searches the last word as a prefix by itself.
        typing = pagefind_known_items(pf_server.url + "_pagefind/", out, typing_rows())
    finally:
        pf_server.close()
    measured = json.loads(done.stdout)
    answers = [sorted(normalise(u) for u in urls) for urls in measured["answers"]]
    return {"index_s": seconds, "index_cpu_s": cpu, "index_bytes": dir_bytes(out),
            "latency_ms": measured["latency_ms"], "answers": answers, "known_item": known,
            "typing": typing,
            "extra": {"apparent_bytes": dir_bytes(out, apparent=True),
                      "files": sum(1 for p in out.rglob("*") if p.is_file())},
            "note": "pagefind.js in Node over HTTP, search() of every language index, ids only"}


def pagefind_known_items(url, bundle, rows=None):
    """Top 10 of each known-item query (or each of `rows`) from the index of the drawn page's
    language, as a visitor on that page would search (pagefind_known.mjs)."""
    rows = known_items.read_set(KNOWN_ITEMS) if rows is None else rows
    qfile = WORK / "pagefind-known.json"
    qfile.write_text(json.dumps([[lang.lower(), query] for _, lang, _, query, _ in rows],
                                ensure_ascii=False), encoding="utf-8")
    done = subprocess.run(["node", str(HERE / "pagefind_known.mjs"), url, str(qfile)],
                          capture_output=True, text=True,
                          env=dict(os.environ, PAGEFIND_BUNDLE_DIR=str(bundle)))
    if done.returncode != 0:
        raise Unavailable("pagefind known-item queries failed:\n" + done.stderr[-3000:])
    top10s = [[normalise(u) for u in urls] for urls in json.loads(done.stdout)]
    return {"set": known_items.set_digest(rows), "top10": top10s}


def api_get(base, query, page=1, limit=10, typing=False):
    arguments = {"q": query, "page": page, "limit": limit}
    if typing:
        arguments["typing"] = 1
    url = base + "api/search?" + urllib.parse.urlencode(arguments)
    with urllib.request.urlopen(url) as answer:
        return json.loads(answer.read())


class TrovanoServer:
    """`trovano serve` over a data folder on a free port of 127.0.0.1."""

    def __init__(self, binary, data):
        port = free_port()
        # No answer cache: every measured answer is worked out anew, as the peers' are.
        self.proc = subprocess.Popen([str(binary), "serve", "--data", str(data), "--port",
                                      str(port), "--answer-cache", "0"],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if "http://" not in line:
            self.close()
            raise Unavailable(f"trovano serve did not start: {line!r}")
        self.url = f"http://127.0.0.1:{port}/"

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait()


def trovano_tool(name):
    for build in ("build-site", "build"):
        tool = REPO / build / name
        if tool.exists():
            return tool
    raise Unavailable(f"no {name} in build-site: run bench/site/run (it builds it)")


def trovano_match_latency(data, queries):
    """Segmenting + word lookup + Search, timed in process by bench_site_query."""
    tool = trovano_tool("bench/site/bench_site_query")
    qfile = WORK / "trovano-queries.txt"
    qfile.write_text("".join(q + "\n" for _, q in queries), encoding="utf-8")
    done = subprocess.run([str(tool), str(data), str(tool.parent.parent.parent / "system"),
                           str(qfile)], check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


def bench_trovano(paths, queries, server):
    binary = trovano_tool("src/app/trovano")
    data = WORK / "trovano-data"
    previous = json.loads(RESULTS.read_text()).get("trovano") if RESULTS.exists() else None
    if os.environ.get("TROVANO_KEEP_INDEX") and previous and (data / "index").is_dir():
        seconds, cpu = previous["index_s"], previous["index_cpu_s"]
    else:
        shutil.rmtree(data, ignore_errors=True)
        index_args = os.environ.get("TROVANO_INDEX_ARGS",
                                    "--delay 0 --max-pages 100000 --max-depth 1").split()
        with open(WORK / "trovano-index.log", "w") as out:
            seconds, cpu = run_timed([str(binary), "index", server.url, "--data", str(data),
                                      *index_args], stdout=out, stderr=subprocess.STDOUT)
    match = trovano_match_latency(data, queries)
    service = TrovanoServer(binary, data)
    try:
        server_ms = []

        def search(query):
            answer = api_get(service.url, query)
            server_ms.append(answer.get("seconds", 0) * 1000)
            return [r["url"] for r in answer["results"]]

        latencies, _ = measure_queries(queries, search)
        server_ms = server_ms[len(queries):]
        answers = []
        for _, query in queries:
            found, page = [], 1
            while True:
                answer = api_get(service.url, query, page, 100)
                found += [normalise(r["url"]) for r in answer["results"]]
                if page >= answer.get("pages", 0):
                    break
                page += 1
            answers.append(sorted(found))
        snippets = []

        def known_top10(query, lang):
            results = api_get(service.url, query, 1, 10)["results"]
            snippets.append([[normalise(r["url"]), any(p["mark"] for p in r["snippet_parts"]),
                              "".join(p["text"] for p in r["snippet_parts"])]
                             for r in results])
            return [normalise(r["url"]) for r in results]

        known = known_item_answers(known_top10)
        phrases = phrase_answers(service)
        # What the widget asks while the visitor types.
        typing_ms = []

        def typing_top10(query, lang):
            answer = api_get(service.url, query, 1, 10, typing=True)
            typing_ms.append(answer["seconds"] * 1000)
            return [normalise(r["url"]) for r in answer["results"]]

        typing = known_item_answers(typing_top10, typing_rows())
    finally:
        service.close()
    log = (WORK / "trovano-index.log").read_text(errors="replace").strip().splitlines()
    return {"index_s": seconds, "index_cpu_s": cpu, "index_bytes": dir_bytes(data / "index"),
            "latency_ms": match["latency_ms"], "answers": answers, "known_item": known,
            "typing": typing, "snippets": {"set": known["set"], "top10": snippets},
            "phrases": phrases,
            "extra_latency": {"full answer (ranking, 10 snippets), inside the server": server_ms,
                              "full answer, HTTP round trip to /api/search": latencies,
                              "typing answer (first time each), inside the server": typing_ms},
            "extra": {"index_apparent_bytes": dir_bytes(data / "index", apparent=True),
                      "data_folder_bytes": dir_bytes(data),
                      "crawl": next((l for l in reversed(log) if "pages/s in" in l), ""),
                      "crawl_phases": next((l for l in reversed(log) if l.startswith("time:")),
                                           "")},
            "note": "segment + word lookup + Search in process (bench_site_query), page lists only"}


def phrase_rows():
    """The English body queries: runs of rare words that at most 10 pages hold as a phrase."""
    return [r for r in known_items.read_set(KNOWN_ITEMS) if r[0] == "body" and r[1] == "en-US"]


def phrase_answers(service):
    """Each English body query unquoted and quoted: the time inside the server (best of 3,
    after one to warm up) and the quoted query's top 10."""
    loose_ms, quoted_ms, top10 = [], [], []
    for _, _, _, query, _ in phrase_rows():
        for form, times in ((query, loose_ms), (f'"{query}"', quoted_ms)):
            api_get(service.url, form)
            times.append(min(api_get(service.url, form)["seconds"] for _ in range(3)) * 1000)
        top10.append([normalise(r["url"]) for r in api_get(service.url, f'"{query}"')["results"]])
    return {"set": known_items.set_digest(phrase_rows()), "loose_ms": loose_ms,
            "quoted_ms": quoted_ms, "top10": top10}


def print_phrases(results):
    rows = phrase_rows()
    phrases = results.get("trovano", {}).get("phrases")
    if not phrases or phrases.get("set") != known_items.set_digest(rows):
        return
    loose, quoted = phrases["loose_ms"], phrases["quoted_ms"]
    ratios = [q / l for q, l in zip(quoted, loose) if l > 0]
    s, mrr = known_items.scores(rows, phrases["top10"], range(len(rows)))
    print(f"\nTrovano phrases: the {len(rows)} English body queries quoted, success@10 "
          f"{s * 100:.0f} % / MRR {mrr:.3f}; inside the server unquoted median "
          f"{statistics.median(loose):.2f} ms, p99 {percentile(loose, 0.99):.2f} ms; quoted median "
          f"{statistics.median(quoted):.2f} ms, p99 {percentile(quoted, 0.99):.2f} ms; quoted / "
          f"unquoted median {statistics.median(ratios):.2f}, highest {max(ratios):.2f}")
    # The phrases that take longest against their words unquoted: those whose words many pages
    # hold, or that are no words of the index ("you have opened").
    slowest = sorted(((q / l if l > 0 else 0, q, l, row[3])
                      for q, l, row in zip(quoted, loose, rows)), reverse=True)[:8]
    print("  slowest quoted / unquoted: " + "; ".join(
        f'"{query}" {ratio:.1f} ({q:.2f} / {l:.2f} ms)' for ratio, q, l, query in slowest))


def typing_rows():
    return known_items.typing_rows(known_items.read_set(KNOWN_ITEMS))


def known_item_answers(top10, rows=None):
    """{set, top10}: top10(query, language of the drawn page) for every known-item query (or
    every one of `rows`)."""
    rows = known_items.read_set(KNOWN_ITEMS) if rows is None else rows
    return {"set": known_items.set_digest(rows),
            "top10": [list(top10(query, lang))[:known_items.TOP]
                      for _, lang, _, query, _ in rows]}


def print_snippet_share(results, corpus):
    """How many of Trovano's top-10 snippets of the known-item queries mark a query word, of
    those whose page's title or main text holds one (a blank-separated word of the query, as a
    case-insensitive substring)."""
    rows = known_items.read_set(KNOWN_ITEMS)
    snippets = results.get("trovano", {}).get("snippets")
    if not snippets or snippets.get("set") != known_items.set_digest(rows):
        return
    texts = {path: (title + "\n" + text).lower() for path, title, text in corpus}
    content = {path: " ".join(text.split()) for path, _, text in corpus}
    holding = marked = shown = outside = 0
    for row, top10 in zip(rows, snippets["top10"]):
        words = [w.lower() for w in row[3].split() if len(w) >= 2]
        for path, mark, *snippet in top10:
            text = texts.get(path)
            if text and any(w in text for w in words):
                holding += 1
                marked += 1 if mark else 0
            start = snippet_start(snippet[0]) if snippet else ""
            if path in content and start:
                shown += 1
                outside += 0 if start in content[path] else 1
    if holding:
        print(f"\nTrovano snippets of the known-item top 10: {marked} of {holding} results whose "
              f"page holds a query word mark one ({marked / holding * 100:.1f} %)")
    if shown:
        print(f"Trovano snippets of the known-item top 10 starting outside the page's content "
              f"area (navigation, header, footer): {outside} of {shown} "
              f"({outside / shown * 100:.1f} %)")


def snippet_start(snippet):
    """The first 20 characters of a snippet's text, its blanks collapsed, without the mark of a
    cut."""
    return " ".join(snippet.lstrip("…").split())[:20].rstrip("…").strip()


BENCHES = {"trovano": bench_trovano, "xapian": bench_xapian, "fts5": bench_fts5,
           "pagefind": bench_pagefind}


# ---------------------------------------------------------------- the table


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(share * len(ordered)) - 1))]


def agreement(answers, truth, cap=None):
    """Mean over queries with at least one true page of the share of true pages returned."""
    shares = []
    for found, true in zip(answers, truth):
        if true:
            wanted = len(true) if cap is None else min(len(true), cap)
            shares.append(min(1.0, len(true & set(found)) / wanted))
    return sum(shares) / len(shares) if shares else 0.0


def category_agreement(answers, truth, queries):
    by_category = {}
    for (category, _), found, true in zip(queries, answers, truth):
        if true:
            by_category.setdefault(category, []).append(len(true & set(found)) / len(true))
    return {c: sum(v) / len(v) for c, v in by_category.items()}


def mib(n):
    return f"{n / 1048576:.1f} MiB"


def print_table(results, queries, truth):
    print(f"\n{len(queries)} queries, {sum(1 for t in truth if t)} with at least one page "
          "holding all their words\n")
    print("| engine | indexing time (CPU) | index on disk | query median | query p99 | "
          "agreement |")
    print("|---|---:|---:|---:|---:|---:|")
    for name in ENGINES:
        r = results.get(name)
        if not r:
            print(f"| {name} | not measured | | | | |")
            continue
        lat = r["latency_ms"]
        answers = r["answers"]
        if not lat:
            print(f"| {name} | {r['index_s']:.1f} s ({r.get('index_cpu_s', 0):.1f} s) | "
                  f"{mib(r['index_bytes'])} | not measured | | |")
            continue
        print(f"| {name} | {r['index_s']:.1f} s ({r.get('index_cpu_s', 0):.1f} s) | "
              f"{mib(r['index_bytes'])} | "
              f"{statistics.median(lat):.2f} ms | {percentile(lat, 0.99):.2f} ms | "
              f"{agreement(answers, truth) * 100:.1f} % |")
    print()
    categories = list(dict.fromkeys(c for c, _ in queries))
    print("Agreement by kind of query:\n")
    print("| engine | " + " | ".join(categories) + " |")
    print("|---|" + "---:|" * len(categories))
    for name in ENGINES:
        r = results.get(name)
        if r and r["answers"]:
            by = category_agreement(r["answers"], truth, queries)
            print(f"| {name} | " + " | ".join(f"{by.get(c, 0) * 100:.1f} %" for c in categories)
                  + " |")
    print()
    for name in ENGINES:
        r = results.get(name)
        if r:
            print(f"- {name}: {r.get('note', '')}; extra {json.dumps(r.get('extra', {}))}")
    if "trovano" in results:
        for label, lat in results["trovano"].get("extra_latency", {}).items():
            print(f"- trovano {label}: median {statistics.median(lat):.2f} ms, "
                  f"p99 {percentile(lat, 0.99):.2f} ms")
        print(f"- trovano agreement counting at most {TROVANO_LIMIT} pages per query: "
              f"{agreement(results['trovano']['answers'], truth, TROVANO_LIMIT) * 100:.1f} %")
    if "fts5" in results:
        zh2 = [(a, t) for (c, _), a, t in zip(queries, results["fts5"]["answers"], truth)
               if c == "zh-2" and t]
        print(f"- fts5 trigram: {sum(1 for a, _ in zh2 if a)} of {len(zh2)} two-character "
              "Chinese queries with true pages found anything")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("engines", nargs="*", default=list(ENGINES))
    parser.add_argument("--table", action="store_true", help="only print the stored results")
    parser.add_argument("--new-known-items", action="store_true",
                        help="draw the known-item pages and write known_items.tsv again")
    args = parser.parse_args()
    WORK.mkdir(exist_ok=True)
    fetch_site()
    paths = page_paths()
    listing = write_listing(paths)
    corpus = load_corpus(paths)
    queries = load_queries()
    truth = ground_truth(corpus, queries)
    if args.new_known_items:
        known_items.write_set(KNOWN_ITEMS, known_items.generate(corpus, LANGS))
        print(f"wrote {KNOWN_ITEMS}", file=sys.stderr)
    elif not KNOWN_ITEMS.exists():
        sys.exit(f"{KNOWN_ITEMS} is missing: restore it, or make a new set with "
                 "--new-known-items (figures of different sets do not compare)")
    results = json.loads(RESULTS.read_text()) if RESULTS.exists() else {}
    if not args.table:
        server = SiteServer(listing)
        try:
            for name in args.engines:
                print(f"== {name}", file=sys.stderr, flush=True)
                try:
                    results[name] = BENCHES[name](paths, queries, server)
                except Unavailable as e:
                    print(f"{name}: {e}", file=sys.stderr)
                    continue
                RESULTS.write_text(json.dumps(results, ensure_ascii=False))
        finally:
            server.close()
    print_table(results, queries, truth)
    known_items.print_table(results, known_items.read_set(KNOWN_ITEMS), LANGS, ENGINES)
    known_items.print_typing_table(results, typing_rows(), ENGINES)
    print_snippet_share(results, corpus)
    print_phrases(results)


if __name__ == "__main__":
    main()
