"""`trovano call PROGID METHOD [ARG...]`: one object, one call, the result on standard output."""

import subprocess

import pytest


def run(program, *args, stdin=subprocess.DEVNULL):
    return subprocess.run([program, "call", *args], capture_output=True, stdin=stdin, timeout=60)


@pytest.mark.parametrize("args, output", [
    (["Trovano.Spider", "GetDomain", "www.x.y/news/1.html"], "x.y\n"),
    (["trovano.spider", "base10to62", "12345"], "3D7\n"),          # any case
    (["Trovano.Spider", "Base62To10", "3D7"], "12345\n"),
    (["Trovano.Spider", "Base10To62", "-5"], "\n"),                 # a leading "-" is an argument
    (["Trovano.Index", "GetPinYin", "北京"], "B\n"),
    (["Trovano.Spider", "SBCToDBC", "ＡＢＣ"], "ABC\n"),
    (["Trovano.Spider", "IsUTF8", "中文"], "True\n"),               # raw bytes of the argument
    (["Trovano.Spider", "GetDomain", "--", "--x.y/a"], "--x.y\n"),
    (["Trovano.ContentExtraction", "QuickSort", "[3, 9, 1, 9]", "[0, 1, 2, 3]", "0", "3"],
     "\nInputData: [9, 9, 3, 1]\nArraySN: [3, 1, 0, 2]\n"),
    (["Trovano.ContentExtraction", "TableExtraction", "<table><td>x</td></table>rest"],
     "HTML: rest\n"),
    (["Trovano.WordSegmentationWeb", "StrByte", "中a"], "3\n"),   # OnStartPage ran first
])
def test_results(program, args, output):
    done = run(program, *args)
    assert (done.returncode, done.stdout.decode("utf-8"), done.stderr) == (0, output, b"")


def test_bytes_that_are_not_utf8(program):
    done = run(program, "Trovano.Spider", "IsUTF8", b"\xd6\xd0\xce\xc4")
    assert (done.returncode, done.stdout) == (0, b"False\n")


@pytest.mark.parametrize("args, message", [
    (["Trovano.Nothing", "X"], "error 429: "),
    (["Trovano.Spider", "NoSuchMethod"], "error 438: "),
    (["Trovano.Spider", "GetDomain"], "error 450: "),
    (["Trovano.Spider", "GetDomain", "a", "b"], "error 450: "),
    (["Trovano.Spider", "Base10To62", "x"], "error 13: "),
    (["Trovano.Spider", "Base10To62", "99999999999"], "error 6: "),
    (["Trovano.Index", "GetPinYin", ""], "error 5: "),
    (["Trovano.ContentExtraction", "QuickSort", "[1", "[0]", "0", "0"], "error 13: "),
    (["Trovano.ContentExtraction", "QuickSort", "[1, 2]", "[0]", "0", "1"], "error 9: "),
    (["Trovano.WordSegmentation", "WordSegmentation", "北京"], "error 9: "),  # no Config yet
])
def test_errors(program, args, message):
    done = run(program, *args)
    assert done.returncode == 3
    assert done.stdout == b""
    assert done.stderr.decode("utf-8").startswith(message)
    assert done.stderr.endswith(b"\n") and done.stderr.count(b"\n") == 1


def test_message_box_off_a_terminal_returns_at_once(program):
    done = run(program, "Trovano.ContentExtraction", "ProductVersion")
    assert done.returncode == 0
    assert done.stdout == b"Ollwen ContentExtraction V2.0\n"
    assert b"Ollwen" in done.stderr   # the notice, written to standard error


def test_index_files_through_the_command_line(program, tmp_path):
    index = str(tmp_path)
    assert run(program, "Trovano.IndexWebManage", "Config", index).returncode == 0
    done = run(program, "Trovano.IndexWordManage", "Inverted", "H,6Q,Wz,")
    assert done.stdout == b"2045,398,17,\n"
