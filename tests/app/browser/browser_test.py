#!/usr/bin/env python3
"""Browser test: `trovano demo` indexes the sample site and serves the search page; headless
Chromium types a Chinese query into the box and must find the expected page first.

Usage: browser_test.py TROVANO SYSTEM_PATH [SCREENSHOT.png]. Fails with a clear message when
Chromium or Node (20.10 or later, for its WebSocket client) is missing: scripts/bootstrap
installs Chromium, and the machine brings Node.
"""
import sys
import tempfile

from browser_support import find_browser_tools, run_driver, running_demo


def main():
    trovano, system_path = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    tools = find_browser_tools()
    if not tools:
        return 1
    chromium, node = tools
    with (tempfile.TemporaryDirectory(prefix='trovano-browser-', ignore_cleanup_errors=True) as data,
          running_demo(trovano, system_path, data, '--port', '18480', '--site-port', '18490')
          as (site_url, page_url)):
        if not page_url:
            print('the demo never served its search page')
            return 1
        answer = run_driver(node, 'search_page.mjs',
                            [chromium, page_url, '湿地公园'] + ([screenshot] if screenshot else []),
                            timeout=90)
        if answer is None:
            return 1
        results = answer['results']
        ok = (answer['box'] == '湿地公园' and results and
              results[0]['url'] == site_url + '/local/park.html' and
              results[0]['title'].startswith('湿地公园') and '湿地公园' in ''.join(answer['marks']) and
              answer['header_background'] == 'rgb(31, 78, 121)')
        return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
