"""The road of one crawled page and the road of one query, the way a site's server pages drive
the classes: every object made by CreateObject, every step a late-bound call."""

import urllib.request

import trovano

WEB_ID = 1
PAGE_ID = 7
BLOCK = 1
BODY_MODE = 0  # main-text words: the ".iws" family
SPIDER_HEADER = "TrovanoTest/1.0"


def fetch(url):
    with urllib.request.urlopen(url) as response:
        return response.read()


class WordTable:
    """The hosting pages' table of word identifiers."""

    def __init__(self):
        self.ids = {}

    def id_of(self, word):
        return self.ids.setdefault(word, len(self.ids) + 1)


def crawl_one_page(site, system_path, index_path, words):
    """Takes the news page from a link on the home page to the word index. Returns its text."""
    spider = trovano.CreateObject("Trovano.Spider")

    # 1. The link made absolute and filtered.
    link = spider.FormatURL(site + "/index.html", "news/1.html")
    assert link == site + "/news/1.html"
    assert spider.IncludeFileType(link) == 1
    assert spider.ExcludeFileType(link) == 0
    assert spider.ExcludeLinkKeyword("logout|login", link) == 0

    # 2. One HEAD request decides the address worth fetching.
    assert spider.GetTrueURL(link, SPIDER_HEADER) == link

    # 3. The site's recorded pages, compared by URL hash code; the new page is recorded.
    web = trovano.CreateObject("Trovano.IndexWebManage")
    web.Config(index_path)
    hash_code = spider.URLHashCode(link)
    recorded = [web.HashRecordRead(WEB_ID, r).split(" ")[2]
                for r in range(1, web.HashRecordTotal(WEB_ID) + 1)]
    assert hash_code not in recorded
    web.HashRecordWrite(WEB_ID, PAGE_ID, link)
    assert web.HashRecordTotal(WEB_ID) == 1
    page_id, _, stored_hash = web.HashRecordRead(WEB_ID, 1).split(" ")
    assert (int(page_id), stored_hash) == (PAGE_ID, hash_code)

    # 4. The page is fetched and decoded as its bytes say.
    body = fetch(link)
    assert spider.IsUTF8(body) is True
    html = body.decode("utf-8")

    # 5. Title, description and main text.
    title = spider.GetTitle(html)
    assert title == "北京新闻 Search engine news"
    assert spider.GetDescription(html).startswith("天安门")
    text = trovano.CreateObject("Trovano.ContentExtraction").ContentExtraction(html)
    assert "Tiananmen Square" in text
    assert "首页" not in text  # the navigation bar is left out

    # 6. Title and text cut into words; the hosting pages give each word its identifier.
    segmenter = trovano.CreateObject("Trovano.WordSegmentation")
    segmenter.Config(system_path)
    title_words = segmenter.WordSegmentation(title).split(" ")
    text_words = segmenter.WordSegmentation(text).split(" ")
    assert "北京" in title_words and "新闻" in title_words
    assert "天安门" in text_words and "广场" in text_words

    # 7. The page's text goes to the page cache.
    web.DataCacheBlockWrite(PAGE_ID, text, BLOCK)

    # 8. One write batch per family: posting codes per word, one IndexBlockWrite each.
    writer = trovano.CreateObject("Trovano.IndexWordManage")
    writer.Config(index_path)
    for mode, found in ((1, title_words), (BODY_MODE, text_words)):
        writer.StatisticFileOpen(mode, BLOCK)
        writer.DataFileOpen(mode, BLOCK)
        for word in dict.fromkeys(found):
            codes = writer.Base10To62(PAGE_ID) + ","
            writer.IndexBlockWrite(words.id_of(word), codes, 1, PAGE_ID, PAGE_ID, mode, BLOCK)
        writer.StatisticFileClose()
        writer.DataFileClose()

    record = writer.StatisticBlockRead(words.id_of("天安门"), BODY_MODE, BLOCK).split(" ")
    assert record[:3] == ["1", str(PAGE_ID), str(PAGE_ID)]
    assert writer.DataBlockRead(BODY_MODE, BLOCK, *map(int, record[3:])) == "%d," % PAGE_ID
    return text


def test_one_crawled_page_then_one_query(site, system_path, index_path):
    words = WordTable()
    text = crawl_one_page(site, system_path, index_path, words)

    # The query page: the web segmenter caches the dictionaries in the application store.
    application = trovano.Application()
    segmenter = trovano.CreateObject("Trovano.WordSegmentationWeb")
    segmenter.OnStartPage(trovano.ScriptingContext(application))
    segmenter.Config(system_path)
    query_words = segmenter.WordSegmentation("天安门广场").split(" ")
    segmenter.OnEndPage()
    assert query_words == ["天安门", "广场"]
    assert "天安门," in application["Dictionary18"]  # T is letter index 18

    word_list = " ".join("%d,%d" % (words.id_of(w), BLOCK) for w in query_words)
    engine = trovano.CreateObject("Trovano.SearchEngine")
    engine.Config(index_path)
    for mode in (0, 1, 2):
        assert engine.Search(word_list, mode) == "%d," % PAGE_ID

    # The result page reads each page's stored text.
    web = trovano.CreateObject("Trovano.IndexWebManage")
    web.Config(index_path)
    for page in engine.Search(word_list, 0).split(",")[:-1]:
        assert web.DataCacheBlockRead(int(page), BLOCK) == text

    # A word the site does not have finds nothing.
    assert engine.Search("%d,%d" % (len(words.ids) + 1, BLOCK), 0) == ""


def test_later_request_takes_the_dictionaries_from_the_store(system_path, tmp_path):
    application = trovano.Application()
    first = trovano.CreateObject("Trovano.WordSegmentationWeb")
    first.OnStartPage(trovano.ScriptingContext(application))
    first.Config(system_path)
    first.OnEndPage()

    # The next request configures a folder without dictionaries and still finds the words.
    second = trovano.CreateObject("Trovano.WordSegmentationWeb")
    second.OnStartPage(trovano.ScriptingContext(application))
    second.Config(str(tmp_path))
    assert second.WordSegmentation("北京天安门").split(" ") == ["北京", "天安门"]


def test_probe_answers(site):
    spider = trovano.CreateObject("Trovano.Spider")
    assert spider.GetTrueURL(site + "/old.html", SPIDER_HEADER) == site + "/news/1.html"
    assert spider.GetTrueURL(site + "/missing.html", SPIDER_HEADER) == ""
    assert spider.GetTrueURL(site + "/img/logo.jpg", SPIDER_HEADER) == ""  # not text/
    assert spider.GetTrueURL("http://127.0.0.1:1/", SPIDER_HEADER) == ""  # nobody there


def test_page_in_code_page_936(site):
    spider = trovano.CreateObject("Trovano.Spider")
    body = fetch(site + "/gbk.html")
    assert spider.IsUTF8(body) is False
    html = body.decode("gbk")
    assert spider.GetTitle(html) == "上海天气"
