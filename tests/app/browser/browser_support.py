"""What the browser tests share: finding Chromium and a Node with a WebSocket client, running
`trovano demo` and reading the addresses it prints, and running a page driver (an .mjs file of
this folder) whose last line of output is its answer as JSON.
"""
import contextlib
import json
import os
import shutil
import signal
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def find(*names):
    """The path of the first of `names` on PATH, or None."""
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def find_browser_tools():
    """(chromium, node), or None after printing what is missing: Chromium, or a Node with a
    WebSocket client (20.10 or later)."""
    chromium = find('chromium', 'chromium-browser', 'google-chrome')
    node = find('node')
    if not chromium or not node:
        print('chromium or node not installed (scripts/bootstrap installs chromium)')
        return None
    probe = subprocess.run([node, '--experimental-websocket', '-e', 'new WebSocket("ws://127.0.0.1:9")'],
                           capture_output=True)
    if probe.returncode != 0:
        print('this node has no WebSocket client (node 20.10 or later needed)')
        return None
    return chromium, node


@contextlib.contextmanager
def running_demo(trovano, system_path, data, *options):
    """Runs `trovano demo` with its files under `data` and the given `options` and yields
    (site_url, page_url): the sample site's address without its final slash and the search
    page's address as printed. page_url is None when the demo ends without serving the page.
    The demo is stopped on leaving."""
    demo = subprocess.Popen(
        [trovano, 'demo', '--data', os.path.join(data, 'demo'), '--system', system_path] + list(options),
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        page_url = site_url = None
        for line in demo.stdout:
            if line.startswith('sample site:'):
                site_url = line.split()[-1].rstrip('/')
            if line.startswith('search page:'):
                page_url = line.split()[2]
                break
        yield site_url, page_url
    finally:
        demo.send_signal(signal.SIGTERM)
        try:
            demo.wait(timeout=10)
        except subprocess.TimeoutExpired:
            demo.kill()


def run_driver(node, script, args, timeout):
    """Runs the page driver `script` of this folder with `args` and returns its answer (printed
    here too), or None after printing its output when it fails."""
    run = subprocess.run(
        [node, '--experimental-websocket', os.path.join(HERE, script)] + args,
        capture_output=True, text=True, timeout=timeout)
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        return None
    answer = json.loads(run.stdout.strip().splitlines()[-1])
    print(json.dumps(answer, ensure_ascii=False, indent=1))
    return answer
