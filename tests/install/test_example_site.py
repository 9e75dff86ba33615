"""examples/python-site: crawls the sample site served locally, then answers queries."""

import os
import sys
import urllib.parse
import urllib.request


def test_crawl_then_search(source_dir, tmp_path, serve_folder, background):
    site = serve_folder(os.path.join(source_dir, "data/sample-site"))
    script = os.path.join(source_dir, "examples/python-site/site.py")
    _, line = background([sys.executable, script, "--port", "0", "--data", str(tmp_path)])
    base = line.split()[-1].rstrip("/")

    form = urllib.parse.urlencode({"url": site + "/index.html", "max_pages": "100"}).encode()
    with urllib.request.urlopen(base + "/crawl", data=form) as response:
        assert "62 pages indexed" in response.read().decode("utf-8")

    for query, page in (("龙井", "/news/tea.html"), ("lighthouse", "/en/lighthouse.html"),
                        ("地铁", "/news/subway.html")):
        with urllib.request.urlopen(base + "/search?q=" + urllib.parse.quote(query)) as response:
            answer = response.read().decode("utf-8")
        assert f'<li><a href="{site}{page}">' in answer, query
    with urllib.request.urlopen(base + "/search?q=nothingsuchhere") as response:
        assert "0 pages for" in response.read().decode("utf-8")
