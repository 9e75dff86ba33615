#!/usr/bin/env bash
# Runs ContentExtraction and Readability (on jsdom) over the same 181 article pages, prints
# both rates and their ratio, and scores both against the hand-checked main text.
#
# usage: bench/extraction/compare_readability.sh [BUILD_DIR]   (default: ./build)
# Installs @mozilla/readability and jsdom from npm into bench/extraction/readability/ on first use.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
data="$root/data/article-extraction"
work="$here/work"
mkdir -p "$work"

dump="$build/bench/extraction/bench_extraction_dump"
if [ ! -x "$dump" ]; then
  echo "building bench_extraction_dump in $build" >&2
  cmake --build "$build" --target bench_extraction_dump >&2
fi

if [ ! -d "$here/readability/node_modules/@mozilla/readability" ] || [ ! -d "$here/readability/node_modules/jsdom" ]; then
  echo "installing @mozilla/readability and jsdom into $here/readability" >&2
  (cd "$here/readability" && npm install --no-audit --no-fund --loglevel=error >&2)
fi

ours="$("$dump" "$work/contentextraction.json")"
theirs="$(node "$here/readability/run_readability.mjs" "$data/html" "$work/readability.json")"

python3 - "$ours" "$theirs" <<'PY'
import json, sys
ours, theirs = (json.loads(a) for a in sys.argv[1:3])
def line(name, r):
    pps = r["pages"] / r["seconds"]
    mbs = r["bytes"] / r["seconds"] / 1e6
    print(f"{name:<24}{pps:>10.1f} pages/s{mbs:>10.2f} MB/s  ({r['pages']} pages, {r['bytes']/r['pages']/1024:.0f} KB average)")
    return pps
a = line("ContentExtraction", ours)
b = line("Readability (jsdom)", theirs)
print(f"ratio: ContentExtraction is {a / b:.1f} times Readability")
PY
echo
python3 "$here/score.py" "$data/ground-truth.json" \
  "ContentExtraction=$work/contentextraction.json" "Readability (jsdom)=$work/readability.json"
