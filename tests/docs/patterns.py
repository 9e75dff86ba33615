#!/usr/bin/env python3
"""Turns the parts of a cram file's expected output that vary from run to run into globs.

After `cram -i -y` has written the program's real output into a .t file, each line holding a
port, a time, a date or a byte count that depends on them is rewritten as a `(glob)` line with
`*` in those places; everything else stays as printed. Lines that already end in `(glob)` or
`(re)` are left alone. cram compares a line holding bytes outside printable ASCII in its
escaped form, so such a line's pattern is written escaped too, ending in `(esc) (glob)`.

Usage: patterns.py FILE.t ...
"""
import codecs
import re
import sys

# Each alternative matches only the varying value, the text around it stays literal.
VARYING = re.compile(
    "|".join([
        r"(?<=127\.0\.0\.1:)\d+",                        # a port chosen by the system
        r"(?<=\()\d+\.\d+(?= ms\))",                     # a search's time
        r"(?<=^Date: ).*",                               # an HTTP answer's date
        r"(?<=Content-Length: )\d+",                     # its length (ports and times inside)
        r'(?<="match_seconds":)[0-9.e-]+',
        r'(?<="seconds":)[0-9.e-]+',
        r"\d+\.\d(?= pages/s)",
        r"(?<=pages/s in )\d+\.\d(?= s)",
        r"(?<=setup |fetch |store )\d+\.\d(?= s)",
        r"(?<=analyse |segment )\d+\.\d(?= s)",
        r"(?<=index files )\d+\.\d(?= s)",
        r"(?<=^- - - \[)[^\]]*",                         # a request log line's time
        r'(?<=HTTP/1.1" 200 )\d+$',                      # and its size
    ]))


def cram_escape(text):
    """The form cram gives a line holding bytes outside printable ASCII."""
    named = {0x5C: "\\\\", 0x09: "\\t", 0x0D: "\\r"}
    return "".join(
        named.get(c) or ("\\x%02x" % c if c < 0x20 or c >= 0x7F else chr(c))
        for c in text.encode("utf-8"))


def glob_escape(text):
    return text.replace("\\", "\\\\").replace("*", "\\*").replace("?", "\\?")


def pattern_of(body):
    """The glob line for one line of output, or None when nothing in it varies."""
    if not VARYING.search(body):
        return None
    escaped = any(ord(c) > 126 or ord(c) < 32 for c in body)
    literal = (lambda t: glob_escape(cram_escape(t))) if escaped else glob_escape
    parts, pos = [], 0
    for match in VARYING.finditer(body):
        parts += [literal(body[pos:match.start()]), "*"]
        pos = match.end()
    parts.append(literal(body[pos:]))
    return "".join(parts), escaped


def rewrite_line(line):
    is_output = line.startswith("  ") and not line.startswith(("  $ ", "  > "))
    if not is_output or line.endswith((" (re)", " (glob)")):
        return line
    body = line[2:]
    if body.endswith(" (esc)"):
        body = codecs.escape_decode(body[:-len(" (esc)")].encode())[0].decode("utf-8")
    no_eol = body.endswith(" (no-eol)")
    if no_eol:
        body = body[:-len(" (no-eol)")]
    found = pattern_of(body)
    if found is None:
        return line
    pattern, escaped = found
    return ("  " + pattern + (" (no-eol)" if no_eol else "") + (" (esc)" if escaped else "") +
            " (glob)")


def main(paths):
    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(rewrite_line(line) + "\n" for line in lines))


if __name__ == "__main__":
    main(sys.argv[1:])
