#!/usr/bin/env python3
"""`trovano index` killed with SIGKILL at random moments, again and again, over the sample site.

A reference crawl runs uninterrupted first. Then the same crawl of a second data folder is
started and killed RUNS times (each start resumes what the killed run left), and a last run
finishes it. The interrupted folder must then answer every query exactly as the reference does:
the same total, the same pages in the same order, with the same titles, snippets and scores;
and its index files must say what the reference's say: the same records in each site's page
hash table (one per page, in the same order), and the same text in each page's cache slot.

Usage: crash_loop_test.py TROVANO SYSTEM_PATH SAMPLE_SITE [RUNS]
Exit 0 when the answers agree, 1 when they differ, 2 when the crawl could not run at all.
"""

import functools
import glob
import http.server
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

QUERIES = [("大熊猫", 0), ("龙井", 0), ("lighthouse", 0), ("社区", 0), ("新闻", 0),
           ("北京 天气", 0), ("北京 天气", 1), ("文化 活动", 2), ("the", 0), ("中国", 1)]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A killed crawl drops its connections, some in the middle of an answer.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def serve(site):
    handler = functools.partial(QuietHandler, directory=site)
    server = QuietServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def index_command(trovano, system, url, data):
    return [trovano, "index", url, "--data", data, "--system", system, "--delay", "0",
            "--block-size", "16"]


SLOT = 128


def slots(path):
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + SLOT] for i in range(0, len(data), SLOT)]


def le32(slot, offset):
    return int.from_bytes(slot[offset:offset + 4], "little", signed=True)


def hash_records(data):
    """Site -> the records HashRecordTotal counts: (RecordID, PageID, URLLength, HashCode)."""
    index = os.path.join(data, "index")
    counters = slots(os.path.join(index, "hash_0.hts"))
    sites = {}
    for path in sorted(glob.glob(os.path.join(index, "hash_*.htd"))):
        web_id = int(os.path.basename(path)[5:-4])
        total = le32(counters[web_id - 1], 4) if web_id <= len(counters) else 0
        records = []
        for slot in slots(path)[:total]:
            length = slot[12] | slot[13] << 8
            records.append((le32(slot, 0), le32(slot, 4), le32(slot, 8), slot[14:14 + length]))
        sites[web_id] = records
    return sites


def cache_slots(data):
    """(block, PageID) -> the bytes the page's cache slot points at."""
    index = os.path.join(data, "index")
    texts = {}
    for path in glob.glob(os.path.join(index, "cache_*.cps")):
        block = int(os.path.basename(path)[6:-4])
        with open(path[:-4] + ".cpd", "rb") as f:
            stored = f.read()
        for slot in slots(path):
            page_id, length, start = le32(slot, 0), le32(slot, 4), le32(slot, 8)
            if page_id:
                texts[(block, page_id)] = stored[start - 1:start - 1 + length]
    return texts


def index_file_differences(reference, crashed):
    found = []
    expected, got = hash_records(reference), hash_records(crashed)
    if expected != got:
        for web_id in sorted(set(expected) | set(got)):
            e, g = expected.get(web_id, []), got.get(web_id, [])
            pages = [r[1] for r in g]
            twice = sorted({p for p in pages if pages.count(p) > 1})
            found.append("hash table of site %d: %d records, expected %d; pages recorded twice: %s"
                         % (web_id, len(g), len(e), twice[:20]))
    expected, got = cache_slots(reference), cache_slots(crashed)
    wrong = sorted(k for k in set(expected) | set(got) if expected.get(k) != got.get(k))
    if wrong:
        found.append("page cache: %d slots differ, first %s" % (len(wrong), wrong[:10]))
    return found


def answers(trovano, system, data):
    out = []
    for query, mode in QUERIES:
        text = subprocess.run(
            [trovano, "search", query, "--data", data, "--system", system, "--mode", str(mode),
             "--limit", "100", "--json"], check=True, capture_output=True, text=True).stdout
        answer = json.loads(text)
        out.append({
            "query": query, "mode": mode, "total": answer["total"], "words": answer["words"],
            "results": [{k: r[k] for k in ("url", "title", "snippet", "score", "pinned")}
                        for r in answer["results"]],
        })
    return out


def main():
    trovano, system, site = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    seed = int(os.environ.get("TROVANO_CRASH_SEED", "1216"))
    rng = random.Random(seed)
    env = dict(os.environ, NO_PROXY="127.0.0.1", no_proxy="127.0.0.1")
    server = serve(site)
    url = "http://127.0.0.1:%d/index.html" % server.server_address[1]

    with tempfile.TemporaryDirectory(prefix="trovano-crash-") as tmp:
        reference = os.path.join(tmp, "reference")
        started = time.monotonic()
        done = subprocess.run(index_command(trovano, system, url, reference), env=env,
                              capture_output=True, text=True)
        crawl_seconds = time.monotonic() - started
        if done.returncode != 0:
            print("reference crawl failed:", done.stdout, done.stderr)
            return 2
        expected = answers(trovano, system, reference)
        if sum(a["total"] for a in expected) == 0:
            print("the reference crawl indexed nothing")
            return 2

        crashed = os.path.join(tmp, "crashed")
        killed = finished = 0
        first_complete = None
        for run in range(runs):
            child = subprocess.Popen(index_command(trovano, system, url, crashed), env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Most kills land early, some late, so both start-up and the page loop are hit.
            time.sleep(rng.uniform(0.0, crawl_seconds * rng.choice((0.15, 0.3, 1.0))))
            child.send_signal(signal.SIGKILL)
            status = child.wait()
            if status == -signal.SIGKILL:
                killed += 1
            else:
                finished += 1
                if first_complete is None:
                    first_complete = run + 1
        last = subprocess.run(index_command(trovano, system, url, crashed), env=env,
                              capture_output=True, text=True)
        if last.returncode != 0:
            print("the resumed crawl failed:", last.stdout, last.stderr)
            return 1
        got = answers(trovano, system, crashed)
        file_differences = index_file_differences(reference, crashed)
        records = sum(len(r) for r in hash_records(reference).values())

    print("reference crawl %.2f s (%d hash records); %d runs killed, %d finished before the kill,"
          " first at run %s (seed %d)"
          % (crawl_seconds, records, killed, finished, first_complete, seed))
    for difference in file_differences:
        print(difference)
    differences = [(e, g) for e, g in zip(expected, got) if e != g]
    for e, g in differences:
        print("query %r mode %d differs:\n  expected %s\n  got      %s"
              % (e["query"], e["mode"], json.dumps(e, ensure_ascii=False)[:600],
                 json.dumps(g, ensure_ascii=False)[:600]))
    return 1 if differences or file_differences else 0


if __name__ == "__main__":
    sys.exit(main())
