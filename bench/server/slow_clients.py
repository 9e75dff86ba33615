#!/usr/bin/env python3
"""Hostile clients for the search server, on the loopback address only.

Holds IDLE connections that send nothing and SLOW connections that send a request header one
byte a second (never finishing it), re-opening any that the server closes, for SECONDS in all;
then stops by itself. Once a second it also opens a fresh connection, asks one query and times
the answer from connect to last byte. Prints a JSON summary at the end.

With --source ADDRESS (another loopback address, such as 127.0.0.2) the held connections come
from that address while the fresh queries come from 127.0.0.1: one greedy client against the
server's per-address connection limit.

Usage: slow_clients.py PORT [--idle 1000] [--slow 200] [--seconds 30] [--source 127.0.0.2]
"""
import argparse
import json
import selectors
import socket
import statistics
import sys
import time

HOST = '127.0.0.1'  # never anything but loopback
FRESH_QUERY = b'GET /api/search?q=%E9%BE%99%E4%BA%95 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
TRICKLE = b'GET /?q=slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ' + b'a' * 100000


def connect(port, source=None):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if source:
        sock.bind((source, 0))
    sock.setblocking(False)
    sock.connect_ex((HOST, port))
    return sock


def fresh_query(port, timeout):
    """Seconds for one query on a new connection, or None when it failed or timed out."""
    start = time.monotonic()
    try:
        with socket.create_connection((HOST, port), timeout=timeout) as sock:
            sock.sendall(FRESH_QUERY)
            data = b''
            while b'\r\n\r\n' not in data:
                chunk = sock.recv(65536)
                if not chunk:
                    return None
                data += chunk
            head, _, body = data.partition(b'\r\n\r\n')
            length = 0
            for line in head.split(b'\r\n'):
                if line.lower().startswith(b'content-length:'):
                    length = int(line.split(b':', 1)[1])
            while len(body) < length:
                chunk = sock.recv(65536)
                if not chunk:
                    return None
                body += chunk
            if not head.startswith(b'HTTP/1.1 200'):
                return None
    except OSError:
        return None
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('port', type=int)
    parser.add_argument('--idle', type=int, default=1000)
    parser.add_argument('--slow', type=int, default=200)
    parser.add_argument('--seconds', type=float, default=30)
    parser.add_argument('--source', default=None)
    args = parser.parse_args()
    if args.source and not args.source.startswith('127.'):
        sys.exit('--source must be a loopback address')
    if args.seconds > 600:
        sys.exit('at most 600 seconds')

    selector = selectors.DefaultSelector()
    # socket -> [kind, bytes sent]
    state = {}
    closed_by_server = {'idle': 0, 'slow': 0}
    failed_connects = 0

    def open_one(kind):
        nonlocal failed_connects
        try:
            sock = connect(args.port, args.source)
        except OSError:
            failed_connects += 1
            return
        state[sock] = [kind, 0]
        selector.register(sock, selectors.EVENT_READ)

    def drop(sock):
        selector.unregister(sock)
        del state[sock]
        sock.close()

    for _ in range(args.idle):
        open_one('idle')
    for _ in range(args.slow):
        open_one('slow')

    fresh = []
    fresh_failures = 0
    started = time.monotonic()
    next_tick = started
    while time.monotonic() - started < args.seconds:
        for key, _ in selector.select(timeout=0.05):
            sock = key.fileobj
            try:
                data = sock.recv(65536)
            except OSError:
                data = b''
            if not data:  # the server closed it: open another of the same kind
                kind = state[sock][0]
                closed_by_server[kind] += 1
                drop(sock)
                open_one(kind)
        now = time.monotonic()
        if now >= next_tick:
            next_tick += 1.0
            for sock, (kind, sent) in list(state.items()):
                if kind != 'slow':
                    continue
                try:
                    sock.send(TRICKLE[sent:sent + 1])
                    state[sock][1] = sent + 1
                except BlockingIOError:
                    pass
                except OSError:
                    closed_by_server['slow'] += 1
                    drop(sock)
                    open_one('slow')
            seconds = fresh_query(args.port, 10)
            if seconds is None:
                fresh_failures += 1
            else:
                fresh.append(seconds * 1000)
    held = {'idle': 0, 'slow': 0}
    for kind, _ in state.values():
        held[kind] += 1
    for sock in list(state):
        drop(sock)
    fresh.sort()
    print(json.dumps({
        'seconds': args.seconds,
        'held_at_end': held,
        'closed_by_server_and_reopened': closed_by_server,
        'failed_connects': failed_connects,
        'fresh_queries': len(fresh),
        'fresh_failures': fresh_failures,
        'fresh_ms_median': round(statistics.median(fresh), 2) if fresh else None,
        'fresh_ms_p90': round(fresh[int(len(fresh) * 0.9)], 2) if fresh else None,
        'fresh_ms_max': round(fresh[-1], 2) if fresh else None,
        'fresh_over_50ms': sum(1 for ms in fresh if ms > 50),
    }))


if __name__ == '__main__':
    main()
