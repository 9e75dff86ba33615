#!/usr/bin/env python3
"""Browser test of the search widget across origins: `trovano demo` indexes the sample site and
serves the API with --allow-origin for one origin; a small host page that embeds the widget
from the API's origin is served on that origin and on a third one the server does not allow.
Headless Chromium types queries into the widget on the allowed page (a misspelt word and the
suggestion it gets, the expected first results, a word still being typed, highlighting, "no
result", arrow keys, Escape, Enter); a query of many results, deleted, then one of fewer, where
everything on screen must belong to the latest answer; an answer that is not 200 after an
option was chosen, then Enter; a query deleted while its answer is awaited. Then on the other
page, where
the browser must refuse the API's answer (the widget shows its error state and the browser
reports the CORS refusal).

Usage: widget_test.py TROVANO SYSTEM_PATH. Fails with a clear message when Chromium or Node
(20.10 or later, for its WebSocket client) is missing.
"""
import functools
import http.server
import json
import os
import socket
import sys
import tempfile
import threading
import urllib.parse
import urllib.request

from browser_support import find_browser_tools, run_driver, running_demo

HOST_PAGE = """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>A site owner's page</title></head>
<body><h1>A site owner's page</h1>
<div data-trovano-search></div>
<script src="{api}/widget.js" defer></script>
</body></html>
"""
# A word being typed ("sourdou") finds the word it begins.
QUERIES = [('龙井', '/news/tea.html'), ('xyzzyqwv', None), ('sourdou', '/en/bakery.html'),
           ('臺灣高鐵', '/tw/hsr.html')]
# Typed first: no page holds it; the widget offers SUGGESTION, which finds /en/bakery.html.
MISSPELT, SUGGESTION = 'Sourdouhg', 'Sourdough'
# More results than the widget lists (it links to all of them), then fewer than it lists (two).
MANY, FEWER = '社区', 'marathon'



def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve_folder(folder):
    """A static server for `folder` on a free port of 127.0.0.1, on its own thread."""
    server = http.server.ThreadingHTTPServer(
        ('127.0.0.1', 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def api_answer(api, query):
    """The API's answer to `query` as the widget asks for it."""
    arguments = urllib.parse.urlencode({'q': query, 'limit': 8, 'typing': 1})
    with urllib.request.urlopen(f'{api}/api/search?{arguments}') as response:
        return json.loads(response.read())


def stale_parts(shown, expected):
    """What the widget shows (VISIBLE) that is not in the API's answer `expected`."""
    stale = []
    urls = [hit['url'] for hit in expected['results']]
    if shown['options'] != urls:
        stale.append(f'options {shown["options"]}, expected {urls}')
    more = shown['more']
    if expected['total'] > len(urls):
        if not more or str(expected['total']) not in more['text'] or \
                urllib.parse.quote(expected['query']) not in more['href']:
            stale.append(f'the link to all {expected["total"]} results: {more}')
    elif more:
        stale.append(f'a link to all results with {expected["total"]} result(s): {more}')
    if (shown['hint'] is not None) != bool(expected.get('suggestion')):
        stale.append(f'suggestion {shown["hint"]!r}, expected {expected.get("suggestion")!r}')
    if urls and str(expected['total']) not in shown['status']:
        stale.append(f'status {shown["status"]!r} for {expected["total"]} result(s)')
    return stale


def check_sequence(answer, api):
    """Failed expectations of typing, deleting and typing again, of a failed answer and of a
    query deleted in flight."""
    failed = []
    sequence = answer['sequence']
    for name, query in (('many', MANY), ('fewer', FEWER)):
        expected = api_answer(api, query)
        if name == 'many' and expected['total'] <= len(expected['results']):
            failed.append(f'{MANY} should have more results than the widget lists')
        failed += [f'{query}: {stale}' for stale in stale_parts(sequence[name], expected)]
    deleted = sequence['deleted']
    if deleted['panel'] or deleted['options'] or deleted['more'] or deleted['busy']:
        failed.append(f'the emptied box still shows an answer: {deleted}')
    failure = answer['failure']
    if not failure['chosen']['active']:
        failed.append(f'ArrowDown chose no option before the failed answer: {failure["chosen"]}')
    after = failure['after_enter']
    if after['state'] != 'error' or after['options'] or after['more'] or after['active']:
        failed.append(f'an answer that is not 200 should show the error alone: {after}')
    if failure['exceptions']:
        failed.append(f'Enter after a failed answer threw: {failure["exceptions"]}')
    gone = answer['deleted']
    if gone['busy'] or gone['state'] != 'idle' or gone['panel']:
        failed.append(f'a query deleted in flight left the widget busy or open: {gone}')
    if answer['exceptions']:
        failed.append(f'the page threw: {answer["exceptions"]}')
    return failed


def check(answer, site_url):
    """The list of failed expectations."""
    failed = []
    for query, expected in QUERIES:
        shown = answer['allowed'][query]
        if expected is None:
            if shown['state'] != 'empty' or shown['results'] or shown['status'] != '没有结果':
                failed.append(f'{query}: expected the no-result message, got {shown}')
            continue
        first = shown['results'][0]['url'] if shown['results'] else None
        if shown['state'] != 'results' or first != site_url + expected:
            failed.append(f'{query}: expected {expected} first, got {first} ({shown["state"]})')
        if not any(mark in query or query in mark for mark in shown['marks']):
            failed.append(f'{query}: no highlighted word in {shown["marks"]}')
        if shown['roles'] != ['combobox', 'listbox'] or shown['expanded'] != 'true':
            failed.append(f'{query}: roles {shown["roles"]}, aria-expanded {shown["expanded"]}')
    before, after = answer['suggested']['before'], answer['suggested']['after']
    if before['state'] != 'empty' or before['suggestion'] != SUGGESTION:
        failed.append(f'{MISSPELT}: expected no result and the suggestion {SUGGESTION}, got {before}')
    first = after['results'][0]['url'] if after['results'] else None
    if after['query'] != SUGGESTION or first != site_url + '/en/bakery.html' or after['suggestion']:
        failed.append(f'choosing the suggestion: expected {SUGGESTION} to find the bakery, got {after}')
    keys = answer['keyboard']
    arrows = keys['after_arrows']
    if arrows['selected'][:2] != ['true', 'false'] or not arrows['active']:
        failed.append(f'arrow keys: down, down, up should select the first option: {arrows}')
    if keys['after_escape']['expanded'] != 'false':
        failed.append('Escape did not close the list')
    if keys['opened'] != site_url + QUERIES[-1][1]:
        failed.append(f'Enter opened {keys["opened"]}')
    if answer['allowed_refusals']:
        failed.append(f'the allowed origin was refused: {answer["allowed_refusals"]}')
    refused = answer['refused']
    if refused['state'] != 'error' or refused['results'] or refused['status'] != '搜索暂时无法使用':
        failed.append(f'the third origin got an answer: {refused}')
    if not answer['refusals']:
        failed.append('the browser reported no CORS refusal for the third origin')
    return failed


def main():
    trovano, system_path = sys.argv[1], sys.argv[2]
    tools = find_browser_tools()
    if not tools:
        return 1
    chromium, node = tools
    with tempfile.TemporaryDirectory(prefix='trovano-widget-', ignore_cleanup_errors=True) as work:
        pages = os.path.join(work, 'pages')
        os.makedirs(pages)
        allowed = serve_folder(pages)
        refused = serve_folder(pages)
        allowed_origin = f'http://127.0.0.1:{allowed.server_address[1]}'
        refused_origin = f'http://127.0.0.1:{refused.server_address[1]}'
        try:
            with running_demo(trovano, system_path, work,
                              '--port', str(free_port()), '--site-port', str(free_port()),
                              '--allow-origin', allowed_origin) as (site_url, page_url):
                if not page_url:
                    print('the demo never served its search page')
                    return 1
                api = page_url.rstrip('/')
                with open(os.path.join(pages, 'host.html'), 'w', encoding='utf-8') as f:
                    f.write(HOST_PAGE.format(api=api))
                answer = run_driver(node, 'widget_page.mjs',
                                    [chromium, allowed_origin + '/host.html', refused_origin + '/host.html',
                                     MISSPELT, MANY, FEWER] +
                                    [q for q, _ in QUERIES],
                                    timeout=80)
                if answer is None:
                    return 1
                failed = check(answer, site_url) + check_sequence(answer, api)
                for failure in failed:
                    print('FAILED:', failure)
                return 1 if failed else 0
        finally:
            allowed.shutdown()
            refused.shutdown()


if __name__ == '__main__':
    sys.exit(main())
