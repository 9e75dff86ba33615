#!/usr/bin/python3
"""Builds a data folder of the site benchmark's LibreOffice help (bench/site): downloads and
unpacks the help packages once (apt-get download, dpkg-deb -x), serves them on 127.0.0.1 and
crawls them with `trovano index`, as bench/site/bench.py does.

Usage: site_data.py TROVANO DATA_DIR SYSTEM_PATH
"""

import subprocess
import sys
from pathlib import Path

SITE = Path(__file__).resolve().parent.parent / "site"
sys.path.insert(0, str(SITE))

import bench  # noqa: E402  (bench/site/bench.py)


def main():
    trovano, data, system = sys.argv[1:4]
    serve = bench.WORK / "bin/serve"
    if not serve.exists():
        serve.parent.mkdir(parents=True, exist_ok=True)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "cpp-httplib"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-O2", "-std=c++17", "-pthread", str(SITE / "serve.cpp"), "-o",
                        str(serve), *flags], check=True)
    bench.fetch_site()
    server = bench.SiteServer(bench.write_listing(bench.page_paths()))
    try:
        subprocess.run([trovano, "index", server.url, "--data", data, "--system", system,
                        "--delay", "0", "--max-pages", "100000", "--max-depth", "1"],
                       check=True, stdout=subprocess.DEVNULL)
    finally:
        server.close()


if __name__ == "__main__":
    main()
