#!/usr/bin/env python3
"""Browser test: `trovano demo` indexes the sample site and serves the search page; headless
Chromium types a Chinese query into the box and must find the expected page first.

Usage: browser_test.py TROVANO SYSTEM_PATH [SCREENSHOT.png]. Fails with a clear message when
Chromium or Node (20.10 or later, for its WebSocket client) is missing: scripts/bootstrap
installs Chromium, and the machine brings Node.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def find(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    trovano, system_path = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    chromium = find('chromium', 'chromium-browser', 'google-chrome')
    node = find('node')
    if not chromium or not node:
        print('chromium or node not installed (scripts/bootstrap installs chromium)')
        return 1
    probe = subprocess.run([node, '--experimental-websocket', '-e', 'new WebSocket("ws://127.0.0.1:9")'],
                           capture_output=True)
    if probe.returncode != 0:
        print('this node has no WebSocket client (node 20.10 or later needed)')
        return 1
    data = tempfile.mkdtemp(prefix='trovano-browser-')
    demo = subprocess.Popen(
        [trovano, 'demo', '--data', os.path.join(data, 'demo'), '--system', system_path,
         '--port', '18480', '--site-port', '18490'],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        page_url = site_url = None
        for line in demo.stdout:
            if line.startswith('sample site:'):
                site_url = line.split()[-1].rstrip('/')
            if line.startswith('search page:'):
                page_url = line.split()[2]
                break
        if not page_url:
            print('the demo never served its search page')
            return 1
        run = subprocess.run(
            [node, '--experimental-websocket', os.path.join(HERE, 'search_page.mjs'), chromium,
             page_url, '湿地公园'] + ([screenshot] if screenshot else []),
            capture_output=True, text=True, timeout=90)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            return 1
        answer = json.loads(run.stdout.strip().splitlines()[-1])
        print(json.dumps(answer, ensure_ascii=False, indent=1))
        results = answer['results']
        ok = (answer['box'] == '湿地公园' and results and
              results[0]['url'] == site_url + '/local/park.html' and
              results[0]['title'].startswith('湿地公园') and '湿地公园' in ''.join(answer['marks']) and
              answer['header_background'] == 'rgb(31, 78, 121)')
        return 0 if ok else 1
    finally:
        demo.send_signal(signal.SIGTERM)
        try:
            demo.wait(timeout=10)
        except subprocess.TimeoutExpired:
            demo.kill()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
