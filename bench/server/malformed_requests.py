#!/usr/bin/env python3
"""Malformed requests against a running search server on the loopback address: each must get
exactly one answer, with the status the table gives, and the connection closed. Prints one line
a case and exits 1 when any case fails.

Usage: malformed_requests.py PORT
"""
import socket
import sys

HOST = '127.0.0.1'


def arguments(count, value):
    return '?' + '&'.join('a%d=%s' % (i, value) for i in range(count))


def cases():
    line = ' HTTP/1.1\r\nHost: 127.0.0.1\r\n'
    return [
        ('476 query arguments', 'GET /api/search' + arguments(476, '1') + line + '\r\n', 414),
        ('5,000 query arguments', 'GET /' + arguments(5000, '') + line + '\r\n', 414),
        ('a 40,000-byte address', 'GET /' + 'a' * 40000 + line + '\r\n', 414),
        ('header fields past the limit', 'GET /' + line + 'Cookie: ' + 'c' * 40000 + '\r\n\r\n',
         431),
        ('two Content-Length values',
         'GET /' + line + 'Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello', 400),
        ('Content-Length with Transfer-Encoding',
         'GET /' + line + 'Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 400),
        ('HTTP/1.1 without Host', 'GET / HTTP/1.1\r\nAccept: */*\r\n\r\n', 400),
        ('a header line without colon', 'GET /' + line + 'no colon\r\n\r\n', 400),
        ('a request body', 'GET /' + line + 'Content-Length: 1000\r\n\r\nabc', 413),
        ('POST', 'POST /api/search' + line + 'Content-Length: 3\r\n\r\nq=a', 405),
    ]


def exchange(port, request):
    with socket.create_connection((HOST, port), timeout=5) as sock:
        sock.sendall(request.encode())
        data = b''
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return data, True
                data += chunk
        except socket.timeout:
            return data, False
        except ConnectionResetError:
            return data, True


def main():
    port = int(sys.argv[1])
    failed = 0
    for name, request, status in cases():
        data, closed = exchange(port, request)
        answers = data.startswith(b"HTTP/1.") + data.count(b"\nHTTP/1.")
        got = data[9:12].decode(errors='replace')
        ok = answers == 1 and got == str(status) and closed
        failed += not ok
        print('%-40s %s  answers %d, status %s, closed %s' % (name, 'ok  ' if ok else 'FAIL',
                                                            answers, got, closed))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
