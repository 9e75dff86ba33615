"""Every class is created by its ProgID, lists its methods in slot order, and every method can
be called late-bound."""

import pytest

import trovano

SLOTS = {
    "Trovano.WordSegmentation": [
        "Class_Initialize", "Class_Terminate", "Config", "ProductVersion", "WordSegmentation",
        "StrByte"],
    "Trovano.WordSegmentationWeb": [
        "OnStartPage", "OnEndPage", "Config", "ProductVersion", "WordSegmentation", "StrByte"],
    "Trovano.Config": ["Class_Initialize", "Class_Terminate", "Read", "Update"],
    "Trovano.Spider": [
        "Class_Initialize", "Class_Terminate", "Base10To62", "Base62To10", "URLHashCode",
        "GetDomain", "GetTrueURL", "IsUTF8", "GetPageCharset", "IncludeFileType",
        "ExcludeFileType", "IncludeLinkKeyword", "ExcludeLinkKeyword", "IncludePageKeyword",
        "ExcludePageKeyword", "FormatURL", "GetTitle", "GetDescription", "SBCToDBC",
        "FiltrationHTMLCode", "GetCentralWord"],
    "Trovano.Index": ["Class_Initialize", "Class_Terminate", "GetPinYin", "Base10To62",
                      "Base62To10"],
    "Trovano.SearchEngine": ["Config", "ArrayInitialize", "RuvexInitialize", "RuvexClose",
                             "Search"],
    "Trovano.SearchIndex": ["Class_Initialize", "Class_Terminate", "Config",
                            "StatisticBlockRead", "DataBlockRead"],
    "Trovano.IndexWordManage": [
        "Class_Initialize", "Class_Terminate", "Config", "Base10To62", "Base62To10", "Inverted",
        "StatisticFileOpen", "StatisticFileClose", "DataFileOpen", "DataFileClose",
        "IndexBlockWrite", "StatisticBlockRead", "DataBlockRead", "IndexFileDelete"],
    "Trovano.IndexWebManage": [
        "Class_Initialize", "Class_Terminate", "Config", "Base10To62", "Base62To10",
        "URLHashCode", "HashRecordTotal", "HashRecordWrite", "HashRecordRead",
        "DataCacheBlockWrite", "DataCacheBlockRead", "IndexFileDelete"],
    "Trovano.ContentExtraction": [
        "Class_Initialize", "Class_Terminate", "Initialize", "ProductVersion",
        "ContentExtraction", "FiltrationCopyright", "TableExtraction", "PExtraction",
        "DivExtraction", "QuickSort"],
}


def test_every_class_is_registered():
    assert sorted(trovano.prog_ids()) == sorted(SLOTS)


@pytest.mark.parametrize("prog_id", sorted(SLOTS))
def test_methods_in_slot_order(prog_id):
    assert trovano.methods(trovano.CreateObject(prog_id)) == SLOTS[prog_id]


def calls(system_path, index_path, settings):
    """One late-bound call of every method: (ProgID, method, arguments, expected result)."""
    context = trovano.ScriptingContext(trovano.Application())
    html = "<html><head><title>T</title><meta name=\"description\" content=\"D\"></head></html>"
    return [
        ("Trovano.WordSegmentation", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("Config", [system_path], None),
            ("ProductVersion", [], "Ollwen WordSegmentation V2.0"),
            ("WordSegmentation", ["北京 search"], "北京 search"), ("StrByte", ["北京a"], 5)]),
        ("Trovano.WordSegmentationWeb", [
            ("OnStartPage", [context], None), ("Config", [system_path], None),
            ("ProductVersion", [], "Ollwen WordSegmentation V2.0"),
            ("WordSegmentation", ["北京 search"], "北京 search"), ("StrByte", ["a"], 1),
            ("OnEndPage", [], None)]),
        ("Trovano.Config", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("Update", [settings, "IndexPath", "/srv/index"], None),
            ("Read", [settings, "indexpath"], "/srv/index")]),
        ("Trovano.Spider", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("Base10To62", [61], "z"), ("Base62To10", ["10"], 62),
            ("URLHashCode", [""], None), ("GetDomain", ["www.x.y/a.html"], "x.y"),
            ("GetTrueURL", ["not an address", "bot"], ""), ("IsUTF8", ["中".encode()], True),
            ("GetPageCharset", ["<html></html>", "gb2312"], "gb2312"),
            ("IncludeFileType", ["http://x.y/a.html"], 1),
            ("ExcludeFileType", ["http://x.y/a.html"], 0),
            ("IncludeLinkKeyword", ["news|blog", "http://x.y/news/"], 1),
            ("ExcludeLinkKeyword", ["news|blog", "http://x.y/shop/"], 0),
            ("IncludePageKeyword", ["天气", "今天天气好"], 1),
            ("ExcludePageKeyword", ["天气", "新闻"], 0),
            ("FormatURL", ["http://x.y/a/b.html", "c.html"], "http://x.y/a/c.html"),
            ("GetTitle", [html], "T"), ("GetDescription", [html], "D"),
            ("SBCToDBC", ["ＡＢ"], "AB"), ("FiltrationHTMLCode", ["<b>bold</b>"], "bold"),
            ("GetCentralWord", ["北京 上海", "北京欢迎你"], "北京")]),
        ("Trovano.Index", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("GetPinYin", ["北京"], "B"), ("Base10To62", [62], "10"), ("Base62To10", ["z"], 61)]),
        ("Trovano.SearchEngine", [
            ("Config", [index_path], None), ("ArrayInitialize", [], None),
            ("RuvexInitialize", [], None), ("RuvexClose", [], None),
            ("Search", ["1,1", 0], "")]),
        ("Trovano.SearchIndex", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("Config", [index_path], None), ("StatisticBlockRead", [1, 0, 1], ""),
            ("DataBlockRead", [0, 1, 2, 1, 2], "")]),
        ("Trovano.IndexWordManage", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("Config", [index_path], None), ("Base10To62", [7], "7"), ("Base62To10", ["7"], 7),
            ("Inverted", ["1,Wz,", ], "2045,1,"), ("StatisticFileOpen", [0, 1], None),
            ("DataFileOpen", [0, 1], None),
            ("IndexBlockWrite", [3, "1,Wz,", 2, 2045, 2044, 0, 1], None),
            ("StatisticFileClose", [], None), ("DataFileClose", [], None),
            ("StatisticBlockRead", [3, 0, 1], "2 2045 2044 7 1 8"),
            ("DataBlockRead", [0, 1, 7, 1, 8], "2045,1,"),
            ("IndexFileDelete", [1, ".iwd"], None)]),
        ("Trovano.IndexWebManage", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("Config", [index_path], None), ("Base10To62", [7], "7"), ("Base62To10", ["7"], 7),
            ("URLHashCode", ["http://x.y/"], None), ("HashRecordTotal", [1], 0),
            ("HashRecordWrite", [1, 5, "http://x.y/"], None), ("HashRecordRead", [1, 1], None),
            ("DataCacheBlockWrite", [5, "page text", 1], None),
            ("DataCacheBlockRead", [5, 1], "page text"),
            ("IndexFileDelete", ["cache", 1, ".cpd"], None)]),
        ("Trovano.ContentExtraction", [
            ("Class_Initialize", [], None), ("Class_Terminate", [], None),
            ("Initialize", [], None), ("ProductVersion", [], "Ollwen ContentExtraction V2.0"),
            ("ContentExtraction", [""], ""), ("FiltrationCopyright", ["all rights reserved"], 1),
            ("TableExtraction", [trovano.Ref("<table><td>x</td></table>")], None),
            ("PExtraction", [trovano.Ref("<p>x</p>")], None),
            ("DivExtraction", [trovano.Ref("<div>x</div>")], None),
            ("QuickSort", [trovano.Ref([1, 2]), trovano.Ref([0, 1]), 0, 1], "")]),
    ]


def test_every_method_can_be_called(system_path, index_path, tmp_path):
    settings = tmp_path / "settings.ini"
    settings.write_bytes(b"IndexPath=\r\nSystemPath=/srv\r\n")
    called = {}
    for prog_id, plan in calls(system_path, index_path, str(settings)):
        obj = trovano.CreateObject(prog_id)
        for name, args, expected in plan:
            result = getattr(obj, name)(*args)
            if expected is not None:
                assert result == expected, (prog_id, name)
            called.setdefault(prog_id, set()).add(name)
    assert {p: sorted(n) for p, n in called.items()} == {p: sorted(n) for p, n in SLOTS.items()}
