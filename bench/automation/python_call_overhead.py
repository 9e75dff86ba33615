#!/usr/bin/env python3
"""Late-bound call overhead from Python: Spider.Base10To62 through the trovano module.

    PYTHONPATH=build/python /usr/bin/python3 bench/automation/python_call_overhead.py

Prints calls per second for the usual spelling (attribute lookup and call each time), for a
method looked up once, and for a plain Python function of the same work as a yardstick.
"""

import sys
import time

import trovano

CALLS = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def python_base10_to_62(number):
    text = ""
    while number > 0:
        number, digit = divmod(number, 62)
        text = ALPHABET[digit] + text
    return text


def rate(label, loop):
    """Best of three runs, by the wall clock and by the process's CPU time (the second is the
    steadier figure on a shared machine)."""
    best_wall = best_cpu = 0.0
    for _ in range(3):
        wall, cpu = time.perf_counter(), time.process_time()
        loop()
        best_wall = max(best_wall, CALLS / (time.perf_counter() - wall))
        best_cpu = max(best_cpu, CALLS / max(time.process_time() - cpu, 1e-9))
    print("%-36s %10.0f calls/s wall %10.0f calls/s CPU (%.0f ns)"
          % (label, best_wall, best_cpu, 1e9 / best_cpu))


def main():
    spider = trovano.CreateObject("Trovano.Spider")
    assert spider.Base10To62(12345) == python_base10_to_62(12345) == "3D7"

    def by_name():
        s = spider
        for n in range(CALLS):
            s.Base10To62(n)

    def cached_method():
        f = spider.Base10To62
        for n in range(CALLS):
            f(n)

    def text_argument():
        f = spider.Base10To62
        for _ in range(CALLS):
            f("12345")

    def plain_python():
        f = python_base10_to_62
        for n in range(CALLS):
            f(n)

    print("trovano late-bound calls, %d calls per run, best of 3" % CALLS)
    rate("spider.Base10To62(n)", by_name)
    rate("f = spider.Base10To62; f(n)", cached_method)
    rate("f(\"12345\") (text converted)", text_argument)
    rate("pure Python base 62 (yardstick)", plain_python)


if __name__ == "__main__":
    main()
