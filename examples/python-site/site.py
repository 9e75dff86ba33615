"""A small web site whose pages use Trovano's classes the way server pages do: every object is
made by CreateObject from its ProgID and called late-bound.

    /          a crawl form and a search form
    /crawl     (POST url=, max_pages=) crawls one site breadth first and indexes it, replacing
               the index of the last crawl
    /search    (GET q=) answers a query from the index, with each page's stored text

Run it with the module built by CMake or with the pip-installed package:

    PYTHONPATH=build/python /usr/bin/python3 examples/python-site/site.py --port 8000
    python examples/python-site/site.py --port 8000 --data /tmp/site-data

The data folder holds the index files (index/) and site.json, the pages' table of word
identifiers and page addresses, which a site keeps in its own database.
"""

import argparse
import html
import http.server
import json
import os
import shutil
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request
from collections import deque
from html.parser import HTMLParser

import trovano

WEB_ID = 1  # one site per data folder
BLOCK = 1  # every page goes into index block 1
TITLE_WORDS, TEXT_WORDS = 1, 0  # the two index families: ".cws" title words, ".iws" text words
USER_AGENT = "TrovanoExample/1.0"
MAX_PAGE_BYTES = 2 * 1024 * 1024


class LinkParser(HTMLParser):
    """The href of every <a> of a page."""

    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links += [value for name, value in attrs if name == "href" and value]


class SiteIndex:
    """The crawl and query roads over one data folder. One crawl at a time: the word index has
    one write batch per process."""

    def __init__(self, data_dir):
        self.data_dir = os.path.abspath(data_dir)
        self.index_dir = os.path.join(self.data_dir, "index")
        self.table_file = os.path.join(self.data_dir, "site.json")
        # The application store: the web segmenter keeps the dictionaries there for every page.
        self.application = trovano.Application()
        self.lock = threading.Lock()
        self.table = self._read_table()

    def _read_table(self):
        try:
            with open(self.table_file, encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return {"words": {}, "pages": {}}

    def segment(self, texts):
        """Each text cut into its words by a web segmenter, as one page request."""
        segmenter = trovano.CreateObject("Trovano.WordSegmentationWeb")
        segmenter.OnStartPage(trovano.ScriptingContext(self.application))
        segmenter.Config(trovano.SYSTEM_PATH)
        try:
            return [[w for w in segmenter.WordSegmentation(t).split(" ") if w] for t in texts]
        finally:
            segmenter.OnEndPage()

    # ---- the crawl road ----------------------------------------------------------------------

    def fetch_page(self, spider, url):
        """(final address, page text) of an HTML page, or None when the address is not one."""
        url = spider.GetTrueURL(url, USER_AGENT)  # a HEAD probe: redirects, text/ pages only
        if not url:
            return None
        request = urllib.request.Request(url, headers={"User-Agent": USER_AGENT})
        try:
            with urllib.request.urlopen(request, timeout=20) as response:
                body = response.read(MAX_PAGE_BYTES)
        except (urllib.error.URLError, OSError):
            return None
        if spider.IsUTF8(body):
            return url, body.decode("utf-8")
        charset = spider.GetPageCharset(body.decode("latin-1"), "gbk").lower()
        charset = "gbk" if charset in ("gb2312", "gb_2312-80") else charset
        try:
            return url, body.decode(charset, "replace")
        except LookupError:
            return url, body.decode("gbk", "replace")

    def crawl(self, start_url, max_pages):
        """Crawls the site of start_url breadth first and indexes its pages; returns how many."""
        spider = trovano.CreateObject("Trovano.Spider")
        extraction = trovano.CreateObject("Trovano.ContentExtraction")
        domain = spider.GetDomain(start_url)
        queue, seen, pages = deque([start_url]), {start_url}, []
        while queue and len(pages) < max_pages:
            fetched = self.fetch_page(spider, queue.popleft())
            if fetched is None:
                continue
            url, page = fetched
            text = extraction.ContentExtraction(page) or spider.FiltrationHTMLCode(page)
            pages.append({"url": url, "title": spider.GetTitle(page) or url, "text": text})
            parser = LinkParser()
            parser.feed(page)
            for href in parser.links:
                link = spider.FormatURL(url, href).split("#")[0]
                if (link and link not in seen and spider.GetDomain(link) == domain
                        and spider.IncludeFileType(link) == 1 and spider.ExcludeFileType(link) == 0):
                    seen.add(link)
                    queue.append(link)
        with self.lock:
            self._write_index(pages)
        return len(pages)

    def _write_index(self, pages):
        shutil.rmtree(self.index_dir, ignore_errors=True)
        os.makedirs(self.index_dir)
        web = trovano.CreateObject("Trovano.IndexWebManage")
        web.Config(self.index_dir)
        words, postings = {}, {TITLE_WORDS: {}, TEXT_WORDS: {}}
        for page_id, page in enumerate(pages, start=1):
            web.HashRecordWrite(WEB_ID, page_id, page["url"])
            web.DataCacheBlockWrite(page_id, page["text"], BLOCK)
            title_words, text_words = self.segment([page["title"], page["text"]])
            for family, found in ((TITLE_WORDS, title_words), (TEXT_WORDS, text_words)):
                for word in dict.fromkeys(found):
                    word_id = words.setdefault(word, len(words) + 1)
                    postings[family].setdefault(word_id, []).append(page_id)
        # One write batch per family: each word's pages as base-62 codes, one write per word.
        writer = trovano.CreateObject("Trovano.IndexWordManage")
        writer.Config(self.index_dir)
        for family, found in postings.items():
            writer.StatisticFileOpen(family, BLOCK)
            writer.DataFileOpen(family, BLOCK)
            try:
                for word_id, page_ids in found.items():
                    codes = "".join(writer.Base10To62(p) + "," for p in page_ids)
                    writer.IndexBlockWrite(word_id, codes, len(page_ids), max(page_ids),
                                           min(page_ids), family, BLOCK)
            finally:
                writer.StatisticFileClose()
                writer.DataFileClose()
        pages_table = {str(i): {"url": p["url"], "title": p["title"]}
                       for i, p in enumerate(pages, start=1)}
        self.table = {"words": words, "pages": pages_table}
        partial = self.table_file + ".part"
        with open(partial, "w", encoding="utf-8") as f:
            json.dump(self.table, f, ensure_ascii=False)
        os.replace(partial, self.table_file)

    # ---- the query road ----------------------------------------------------------------------

    def search(self, query):
        """(words of the query, [(page, text)]) with every word of the query, best first."""
        (words,) = self.segment([query])
        with self.lock:
            known = self.table["words"]
            if not words or any(w not in known for w in words):
                return words, []
            engine = trovano.CreateObject("Trovano.SearchEngine")
            engine.Config(self.index_dir)
            found = engine.Search(" ".join("%d,%d" % (known[w], BLOCK) for w in words), 0)
            web = trovano.CreateObject("Trovano.IndexWebManage")
            web.Config(self.index_dir)
            return words, [(self.table["pages"][p], web.DataCacheBlockRead(int(p), BLOCK))
                           for p in found.split(",") if p]


PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>{title}</title></head><body>
<h1>{title}</h1>
<form method="post" action="/crawl">Site: <input name="url" size="40" value="{url}">
 pages: <input name="max_pages" size="4" value="100"> <button>Crawl and index</button></form>
<form method="get" action="/search">Search: <input name="q" value="{query}"> <button>Search</button></form>
{body}</body></html>"""


def snippet(text, words, width=160):
    """Some text before the first word of the query, from the start of a word, and after it."""
    first = min((text.find(w) for w in words if w in text), default=0)
    start = text.rfind(" ", 0, max(0, first - 20)) + 1
    return text[start:start + width]


class Handler(http.server.BaseHTTPRequestHandler):
    index = None  # the SiteIndex, set by main

    def answer(self, title, body, query="", url="", status=200):
        content = PAGE.format(title=html.escape(title), body=body, query=html.escape(query),
                              url=html.escape(url)).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        if address.path == "/":
            return self.answer("Trovano example", "")
        if address.path != "/search":
            return self.answer("Not found", "", status=404)
        query = urllib.parse.parse_qs(address.query).get("q", [""])[0]
        words, hits = self.index.search(query)
        items = "".join(
            '<li><a href="{0}">{1}</a><br><small>{0}</small><p>{2}</p></li>'.format(
                html.escape(page["url"]), html.escape(page["title"]),
                html.escape(snippet(text, words)))
            for page, text in hits)
        summary = "<p>%d pages for %s (words: %s)</p>" % (
            len(hits), html.escape(query), html.escape(" ".join(words)))
        self.answer("Search: " + query, summary + "<ol>" + items + "</ol>", query=query)

    def do_POST(self):
        if self.path != "/crawl":
            return self.answer("Not found", "", status=404)
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8"))
        url = form.get("url", [""])[0]
        try:
            max_pages = max(1, min(int(form.get("max_pages", ["100"])[0]), 10000))
        except ValueError:
            return self.answer("Crawl", "<p>max_pages is not a number</p>", url=url, status=400)
        if urllib.parse.urlsplit(url).scheme not in ("http", "https"):
            return self.answer("Crawl", "<p>an http:// or https:// address, please</p>", url=url,
                               status=400)
        try:
            count = self.index.crawl(url, max_pages)
        except trovano.Error as e:
            return self.answer("Crawl", "<p>%s</p>" % html.escape(str(e)), url=url, status=500)
        self.answer("Crawl", "<p>%d pages indexed from %s</p>" % (count, html.escape(url)), url=url)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8000, help="0 for any free port")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--data", default="trovano-example-data", help="data folder")
    args = parser.parse_args()
    if trovano.SYSTEM_PATH is None:
        sys.exit("the trovano package has no dictionary (build it, or pip install the package)")
    Handler.index = SiteIndex(args.data)
    server = http.server.HTTPServer((args.bind, args.port), Handler)
    print("example site: http://%s:%d/" % server.server_address, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
