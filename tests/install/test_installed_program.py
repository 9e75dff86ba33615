"""The installed program: `cmake --install` into an empty prefix, the prefix moved elsewhere,
then the README's commands run from it alone. Each run is traced (strace) and must open no
file of the build or source tree."""

import json
import os
import re
import subprocess
import urllib.parse
import urllib.request

import pytest


class Installed:
    def __init__(self, prefix, home, work, logs, forbidden):
        self.prefix, self.home, self.work, self.logs = prefix, home, work, logs
        self.forbidden = forbidden
        self.env = {"PATH": f"{prefix}/bin:/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8"}
        self.runs = 0

    def traced(self, *args):
        """The command line of `trovano ARGS` under strace, with a fresh log."""
        self.runs += 1
        log = self.logs / f"{self.runs}-{args[0]}.log"
        return ["strace", "-f", "-qq", "-e", "trace=file", "-o", str(log), "trovano", *args], log

    def run(self, *args, env=None):
        command, log = self.traced(*args)
        done = subprocess.run(command, env=env or self.env, cwd=self.work, capture_output=True,
                              text=True, timeout=240)
        assert done.returncode == 0, done.stderr
        self.check_files(log)
        return done.stdout

    def check_files(self, log):
        with open(log, encoding="utf-8", errors="replace") as f:
            opened = [line for line in f if any(root in line for root in self.forbidden)]
        assert not opened, "the installed program read the build tree:\n" + "".join(opened[:5])


@pytest.fixture(scope="module")
def installed(build_dir, source_dir, tmp_path_factory):
    root = tmp_path_factory.mktemp("installed")
    prefix = root / "prefix"
    subprocess.run(["cmake", "--install", build_dir, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    assert sorted(os.listdir(prefix / "bin")) == ["trovano"]
    moved = root / "moved"
    prefix.rename(moved)  # a prefix that is moved keeps working
    for folder in ("home", "work", "logs"):
        (root / folder).mkdir()
    return Installed(moved, root / "home", root / "work", root / "logs",
                     {build_dir, source_dir, os.path.join(build_dir, "")})


def first_result(output):
    """The address of the first result of `trovano search`'s answer for a reader."""
    lines = output.splitlines()
    return next(lines[i + 1].strip() for i, line in enumerate(lines) if line.startswith("1. "))


def test_demo_indexes_into_the_users_data_folder(installed):
    out = installed.run("demo", "--no-serve", "--site-port", "0")
    assert "sample site: http://127.0.0.1:" in out
    demo_data = installed.home / ".local/share/trovano/demo-data"
    assert (demo_data / "trovano.db").exists()
    assert not (installed.prefix / "share/trovano/demo-data").exists()
    answer = installed.run("search", "龙井", "--data", str(demo_data), "--limit", "1")
    assert first_result(answer).endswith("/news/tea.html")


@pytest.mark.parametrize("xdg_data_home, home, default", [
    ("/srv/data", "/home/u", "/srv/data/trovano/demo-data"),
    ("relative/data", "/home/u", "/home/u/.local/share/trovano/demo-data"),  # ignored, as XDG says
    ("", "/home/u", "/home/u/.local/share/trovano/demo-data"),
    (None, None, "trovano-demo-data"),  # no home: the current folder
])
def test_where_the_demo_data_goes(installed, xdg_data_home, home, default):
    env = {"PATH": installed.env["PATH"]}
    env.update({k: v for k, v in (("XDG_DATA_HOME", xdg_data_home), ("HOME", home)) if v is not None})
    help_text = installed.run("demo", "--help", env=env)
    assert f"--data TEXT={default}\n" in help_text


def test_index_search_serve_pin_call(installed, serve_folder, background):
    site = serve_folder(str(installed.prefix / "share/trovano/sample-site"))
    installed.run("index", site + "/index.html", "--delay", "0")  # into ./trovano-data
    assert (installed.work / "trovano-data/trovano.db").exists()
    for query, page in (("lighthouse keepers", "/en/lighthouse.html"),
                        ("熊猫", "/news/panda.html"), ("臺灣高鐵", "/tw/hsr.html")):
        assert first_result(installed.run("search", query, "--limit", "2")) == site + page

    pinned = site + "/news/weather.html"
    assert installed.run("pin", pinned).strip() == "pinned " + pinned

    command, log = installed.traced("serve", "--port", "0")
    process, line = background(command, env=installed.env, cwd=installed.work)
    base = line.split()[2].rstrip("/")
    with urllib.request.urlopen(base + "/api/search?q=" + urllib.parse.quote("熊猫")) as response:
        answer = json.load(response)
    assert [r["url"] for r in answer["results"][:2]] == [pinned, site + "/news/panda.html"]
    installed.check_files(log)

    hash_code = installed.run("call", "Trovano.Spider", "URLHashCode", "http://ab/cd")
    assert hash_code.strip() == "51441133097984899"


def test_search_loads_only_the_query_side(installed):
    """`search` opens neither the commands module nor libcurl; without the module every other
    command fails with a clear error while `search` still answers."""
    data = installed.work / "search-only"
    installed.run("demo", "--no-serve", "--site-port", "0", "--data", str(data))
    command, log = installed.traced("search", "龙井", "--data", str(data), "--limit", "1")
    done = subprocess.run(command, env=installed.env, cwd=installed.work, capture_output=True,
                          text=True, check=True)
    assert first_result(done.stdout).endswith("/news/tea.html")
    opened = log.read_text(errors="replace")
    assert "libtrovano_query.so" in opened
    assert "libtrovano_commands.so" not in opened and "libcurl" not in opened

    module = installed.prefix / "lib/trovano/libtrovano_commands.so"
    module.rename(module.with_suffix(".away"))
    try:
        refused = subprocess.run(["trovano", "index", "http://127.0.0.1:9/"], env=installed.env,
                                 cwd=installed.work, capture_output=True, text=True)
        assert refused.returncode == 3
        assert refused.stderr.startswith("error 53: cannot load the program's commands: ")
        assert "libtrovano_commands.so" in refused.stderr
        still = subprocess.run(["trovano", "search", "龙井", "--data", str(data)],
                               env=installed.env, capture_output=True, text=True, check=True)
        assert "/news/tea.html" in still.stdout
    finally:
        module.with_suffix(".away").rename(module)


def test_dict_build_uses_the_installed_builder(installed):
    out = installed.work / "dictionary"
    assert "dictionary written to" in installed.run("dict", "build", "--out", str(out))
    assert sorted(os.listdir(out)) == sorted(os.listdir(installed.prefix / "share/trovano/system/dictionary"))


def test_the_build_trees_program_keeps_the_build_trees_files(build_dir, source_dir):
    help_text = subprocess.run([os.path.join(build_dir, "src/app/trovano"), "demo", "--help"],
                               capture_output=True, text=True, check=True).stdout
    defaults = dict(re.findall(r"^\s*(--[\w-]+) TEXT=(\S+)$", help_text, re.MULTILINE))
    assert os.path.realpath(defaults["--site"]) == os.path.join(source_dir, "data/sample-site")
    assert os.path.realpath(defaults["--data"]) == os.path.join(build_dir, "demo-data")
