"""Conversion and error rules of late-bound calls from Python."""

import threading

import pytest

import trovano


@pytest.fixture
def spider():
    return trovano.CreateObject("Trovano.Spider")


def error_number(call, *args):
    with pytest.raises(trovano.Error) as raised:
        call(*args)
    assert raised.value.description
    return raised.value.number


def test_unknown_prog_id_is_error_429():
    with pytest.raises(trovano.Error) as raised:
        trovano.CreateObject("Trovano.Nothing")
    assert raised.value.number == 429
    assert "Trovano.Nothing" in raised.value.description
    assert str(raised.value).startswith("error 429: ")
    assert error_number(trovano.CreateObject, "") == 429
    assert error_number(trovano.CreateObject, None) == 13
    # ProgIDs and method names match without regard to case.
    assert trovano.CreateObject("trovano.spider").base10to62(61) == "z"


@pytest.mark.parametrize("argument, expected", [
    (12345, "3D7"),
    ("12345", "3D7"),      # text that is a number converts
    (" 12345 ", "3D7"),
    ("0012345", "3D7"),
    (12345.4, "3D7"),      # doubles round half to even
    (2.5, "2"),
    (True, ""),            # True is -1; negative numbers have no code
    (2**31 - 1, "2LKcb1"),
])
def test_integer_parameters_convert(spider, argument, expected):
    assert spider.Base10To62(argument) == expected


@pytest.mark.parametrize("argument, number", [
    ("x", 13),
    ("", 13),
    ("12x", 13),
    (None, 13),
    ([1], 13),
    (b"12", 13),
    (object(), 13),
    (2**31, 6),
    (-2**31 - 1, 6),
    (10**30, 6),
    ("2147483648", 6),
    (1e12, 6),
    (float("nan"), 6),
])
def test_integer_parameter_errors(spider, argument, number):
    assert error_number(spider.Base10To62, argument) == number


def test_string_parameters(spider):
    assert spider.GetDomain(12) == "12"          # numbers become their text
    assert spider.SBCToDBC("ＡＢ１") == "AB1"
    # Lone surrogates pass both ways unchanged; pairs stay pairs.
    assert spider.SBCToDBC("a\ud800b") == "a\ud800b"
    assert spider.SBCToDBC("\udfff") == "\udfff"
    assert spider.SBCToDBC("😀Ａ") == "😀A"
    assert error_number(spider.GetDomain, None) == 13
    assert error_number(spider.GetDomain, b"\xff\xfe") == 13   # bytes are not text
    assert error_number(spider.GetDomain, ["a"]) == 13


def test_byte_array_parameter(spider):
    assert spider.IsUTF8("中文".encode("utf-8")) is True
    assert spider.IsUTF8(bytearray("中文".encode("utf-8"))) is True
    assert spider.IsUTF8(memoryview(b"\xe4\xb8\xad")) is True
    assert spider.IsUTF8([0xE4, 0xB8, 0xAD]) is True
    assert spider.IsUTF8(b"\xd6\xd0") is False   # code page 936
    assert spider.IsUTF8(b"\xe4") is False       # a lead byte at the very end
    for bad in ("中文", None, 5, [256], [-1], ["a"]):
        assert error_number(spider.IsUTF8, bad) == 13


def test_wrong_number_of_arguments(spider):
    assert error_number(spider.Base10To62) == 450
    assert error_number(spider.Base10To62, 1, 2) == 450
    assert error_number(spider.Class_Initialize, 1) == 450
    assert spider.Class_Initialize() is None
    assert spider.Class_Terminate() is None
    with pytest.raises(trovano.Error) as raised:
        spider.Base10To62(Number=1)
    assert raised.value.number == 448


def test_unknown_method_is_error_438_and_attribute_error(spider):
    with pytest.raises(trovano.Error) as raised:
        spider.NoSuchMethod
    assert raised.value.number == 438
    assert isinstance(raised.value, AttributeError)
    assert not hasattr(spider, "NoSuchMethod")


def test_by_reference_arguments():
    extraction = trovano.CreateObject("Trovano.ContentExtraction")
    html = trovano.Ref("<table><tr><td>cell text</td></tr></table>after")
    assert extraction.TableExtraction(html) is None
    assert html.value == "after"

    data, serials = trovano.Ref([3, 9, 1, 9]), trovano.Ref([0, 1, 2, 3])
    assert extraction.QuickSort(data, serials, 0, 3) == ""
    assert (data.value, serials.value) == ([9, 9, 3, 1], [3, 1, 0, 2])
    # A first argument that is not an array makes QuickSort return at once.
    untouched = trovano.Ref("not an array")
    assert extraction.QuickSort(untouched, trovano.Ref([0]), 0, 3) == ""
    assert untouched.value == "not an array"
    # Arrays of different lengths: subscript out of range.
    assert error_number(extraction.QuickSort, trovano.Ref([1, 2]), trovano.Ref([0]), 0, 1) == 9

    # A plain value passed to a by-reference parameter works; nothing is written back.
    plain = "<p>x</p>"
    extraction.PExtraction(plain)
    assert plain == "<p>x</p>"
    # A Ref passed by value keeps its value.
    code = trovano.Ref("3D7")
    assert trovano.CreateObject("Trovano.Spider").Base62To10(code) == 12345
    assert code.value == "3D7"


def test_nested_arrays_and_self_reference():
    extraction = trovano.CreateObject("Trovano.ContentExtraction")
    assert error_number(extraction.QuickSort, trovano.Ref([[1], [2]]), trovano.Ref([0, 1]),
                        0, 1) == 13
    loop = []
    loop.append(loop)
    assert error_number(extraction.QuickSort, trovano.Ref(loop), trovano.Ref([0]), 0, 0) == 28


def test_objects_of_the_wrong_class():
    web = trovano.CreateObject("Trovano.WordSegmentationWeb")
    assert error_number(web.OnStartPage, None) == 91
    assert error_number(web.OnStartPage, "context") == 13
    assert error_number(web.OnStartPage, trovano.CreateObject("Trovano.Spider")) == 13
    assert error_number(web.OnStartPage, trovano.Application()) == 13
    assert error_number(trovano.ScriptingContext, "not an application") == 13
    web.OnStartPage(trovano.ScriptingContext(trovano.Application()))


def test_application_store():
    application = trovano.Application()
    assert application["absent"] == ""   # an absent name reads as empty
    assert "absent" not in application
    application["CharacterGB2312"] = "国\ud800"
    assert application["CharacterGB2312"] == "国\ud800"
    assert application.Value("CharacterGB2312") == "国\ud800"   # also late-bound
    context = trovano.ScriptingContext(application)
    assert context.Application["CharacterGB2312"] == "国\ud800"  # one store
    assert len(application) == 1 and application.keys() == ["CharacterGB2312"]
    del application["CharacterGB2312"]
    assert len(application) == 0


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_message_box_hook():
    shown = []
    trovano.set_message_box(lambda text, title: shown.append((text, title)))
    extraction = trovano.CreateObject("Trovano.ContentExtraction")
    assert extraction.ProductVersion() == "Ollwen ContentExtraction V2.0"
    assert len(shown) == 1 and "Ollwen" in shown[0][0]

    def failing(text, title):
        raise RuntimeError("the hook fails")
    trovano.set_message_box(failing)   # reported as unraisable, the call still returns
    assert extraction.ProductVersion() == "Ollwen ContentExtraction V2.0"
    assert error_number(trovano.set_message_box, 5) == 13


def test_one_object_called_from_many_threads():
    spider = trovano.CreateObject("Trovano.Spider")
    errors = []

    def work():
        try:
            for number in range(2000):
                assert spider.Base62To10(spider.Base10To62(number)) == number
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


def test_results_convert_back():
    index = trovano.CreateObject("Trovano.Index")
    assert index.GetPinYin("北京") == "B"
    assert isinstance(index.Base62To10("z"), int)
    assert error_number(index.GetPinYin, "") == 5   # an error of the method itself
    seg = trovano.CreateObject("Trovano.WordSegmentation")
    assert seg.StrByte("中a") == 3
