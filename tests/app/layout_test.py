#!/usr/bin/env python3
"""The host's rooms include one way only: every `#include "app/ROOM/..."` of a source under
src/app/ names its own room or one on a lower floor, and every source lies in a room.
Usage: layout_test.py SRC_APP_DIR"""
import re
import sys
from pathlib import Path

# The floors of docs/code-layout.md: a room may include the rooms of lower floors.
FLOORS = {
    "base": 0,
    "store": 1,
    "text": 2,
    "analytics": 2,
    "convert": 3,
    "query": 3,
    "crawl": 4,
    "serve": 4,
    "sample_site": 4,
    "cli": 5,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"app/([^/"]+)/', re.MULTILINE)


def faults(app: Path):
    for source in sorted(app.rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        room = source.relative_to(app).parts[0]
        if room not in FLOORS:
            yield f"{source}: outside every room"
            continue
        for target in INCLUDE.findall(source.read_text(encoding="utf-8")):
            if target not in FLOORS:
                yield f"{source}: includes app/{target}/, which is no room"
            elif target != room and FLOORS[target] >= FLOORS[room]:
                yield f"{source}: {room} (floor {FLOORS[room]}) includes {target} (floor {FLOORS[target]})"


def main():
    found = list(faults(Path(sys.argv[1])))
    for fault in found:
        print(fault)
    if not found:
        print("every include of the host runs to its own room or a lower floor")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
