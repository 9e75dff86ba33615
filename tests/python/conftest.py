"""Fixtures shared by the Python tests: a local web site, a small dictionary, index folders."""

import http.server
import os
import threading

import pytest

import trovano

# A page in the shape the crawler meets: title, description, navigation, main text, footer.
NEWS_PAGE = """<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>北京新闻 Search engine news</title>
<meta name="description" content="天安门广场的消息">
</head><body>
<div><a href="/index.html">首页</a> | <a href="/news/1.html">新闻</a> | <a href="/about.html">关于</a></div>
<p>北京天安门广场今天举行了升旗仪式，很多游客来到北京观看。The search engine indexes this paragraph \
about Beijing and Tiananmen Square, with enough plain text to be the main content of the page \
and no links inside it at all, so that the extraction keeps it.</p>
<p>Copyright 2026 Example. All rights reserved.</p>
</body></html>"""

INDEX_PAGE = """<html><head><title>首页</title></head><body>
<a href="news/1.html">新闻</a> <a href="img/logo.jpg">logo</a> <a href="old.html">旧</a>
</body></html>"""

GBK_PAGE = '<html><head><title>上海天气</title></head><body><p>上海今天晴</p></body></html>'


class _SiteHandler(http.server.BaseHTTPRequestHandler):
    def _answer(self, with_body):
        pages = {
            "/index.html": ("text/html; charset=utf-8", INDEX_PAGE.encode("utf-8")),
            "/news/1.html": ("text/html; charset=utf-8", NEWS_PAGE.encode("utf-8")),
            "/gbk.html": ("text/html", GBK_PAGE.encode("gbk")),
            "/img/logo.jpg": ("image/jpeg", b"\xff\xd8\xff"),
        }
        if self.path == "/old.html":
            self.send_response(302)
            self.send_header("Location", "news/1.html")
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            return
        if self.path not in pages:
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            return
        content_type, body = pages[self.path]
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def do_HEAD(self):
        self._answer(False)

    def do_GET(self):
        self._answer(True)

    def log_message(self, *args):
        pass


@pytest.fixture(scope="session")
def site():
    """Base address of a local web site served from this process."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _SiteHandler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield "http://127.0.0.1:%d" % server.server_address[1]
    server.shutdown()
    server.server_close()


# Word lists by initial letter, in code page 936 as the segmenter reads them.
DICTIONARY = {
    "B": "北京,",
    "T": "天安门,",
    "G": "广场,",
    "S": "上海,升旗,",
    "X": "新闻,消息,",
    "Y": "游客,仪式,",
}


@pytest.fixture(scope="session")
def system_path(tmp_path_factory):
    """A system folder whose dictionary folder holds a few word lists."""
    root = tmp_path_factory.mktemp("system")
    folder = root / "dictionary"
    folder.mkdir()
    for letter, words in DICTIONARY.items():
        (folder / ("wordlist%s.lex" % letter)).write_bytes(words.encode("gbk"))
    return str(root)


@pytest.fixture
def index_path(tmp_path):
    folder = tmp_path / "index"
    folder.mkdir()
    return str(folder)


@pytest.fixture(autouse=True)
def quiet_message_box():
    """Message boxes go nowhere during a test unless the test sets its own."""
    trovano.set_message_box(lambda text, title: None)
    yield
    trovano.set_message_box(None)


@pytest.fixture(scope="session")
def program():
    """The `trovano` program, for `trovano call`."""
    path = os.environ.get("TROVANO_PROGRAM", "")
    if not path or not os.path.exists(path):
        pytest.fail(f"the trovano program is missing (TROVANO_PROGRAM={path!r})")
    return path
