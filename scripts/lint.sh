#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over link/, core/, search/, monitor/, cli/ and
# bench/, from the compile database of a build folder (default: build); fails on any warning.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no compile database in $build: build it first (scripts/build.sh release)" >&2
  exit 2
fi
jobs=${LINT_JOBS:-$(nproc)}
sources="^$top/(link|core|search|monitor|cli|bench)/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$SECONDS
status=0
if command -v run-clang-tidy >/dev/null; then
  run-clang-tidy -j "$jobs" -p "$build" -quiet "$sources" >"$log" 2>&1 || status=$?
else
  # The database's files of those folders, one clang-tidy each, in parallel.
  python3 -c 'import json,re,sys; [print(e["file"]) for e in json.load(open(sys.argv[1])) if re.match(sys.argv[2], e["file"])]' \
    "$build/compile_commands.json" "$sources" |
    xargs -r -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=$?
fi
# Colour codes off, each finding once (a header's finding comes from every file that includes it).
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  if [ -n "$findings" ]; then
    echo "$findings"
    echo "lint: $(echo "$findings" | wc -l) finding(s) in link/, core/, search/, monitor/, cli/, bench/" >&2
  else
    tail -n 40 "$log"
    echo "lint: clang-tidy failed (status $status)" >&2
  fi
  exit 1
fi
echo "lint: clang-tidy clean on link/, core/, search/, monitor/, cli/, bench/ ($((SECONDS - start)) s)"
