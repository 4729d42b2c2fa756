#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every folder of the program (app/, link/,
# core/, search/, monitor/, journal/, walktest/, report/, cli/, gateway/, framework/, sim/, ui/) and bench/, from the compile database of a
# build folder (default: build); fails on any warning. Also counts the NOLINT comments in those
# folders and fails on one without its checks and a reason on the same line:
# `// NOLINT(check-name): why the check is wrong here`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/${1:-build}
folders=(app link core search monitor journal walktest report cli gateway bench framework sim ui)
names=$(printf '%s/, ' "${folders[@]}")
names=${names%, }
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no compile database in $build: build it first (scripts/build.sh release)" >&2
  exit 2
fi
jobs=${LINT_JOBS:-$(nproc)}
sources="^$top/($(
  IFS='|'
  echo "${folders[*]}"
))/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$SECONDS

# NOLINT, NOLINTNEXTLINE and NOLINTBEGIN name their checks and give a reason after them;
# NOLINTEND only names the checks it closes.
nolints=$(cd "$top" && grep -rnE --include='*.h' --include='*.cpp' 'NOLINT' "${folders[@]}" || true)
nolintCount=0
[ -n "$nolints" ] && nolintCount=$(echo "$nolints" | wc -l)
unexplained=$(echo "$nolints" | grep -vE 'NOLINT(NEXTLINE|BEGIN)?\([a-z0-9.*,-]+\)[[:space:]:;,-]*[[:alpha:]]{2,}' |
  grep -vE 'NOLINTEND\([a-z0-9.*,-]+\)' | grep -v '^$' || true)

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
failed=0
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  if [ -n "$findings" ]; then
    echo "$findings"
    echo "lint: $(echo "$findings" | wc -l) finding(s) in $names" >&2
  else
    tail -n 40 "$log"
    echo "lint: clang-tidy failed (status $status)" >&2
  fi
  failed=1
fi
if [ -n "$unexplained" ]; then
  echo "$unexplained"
  echo "lint: $(echo "$unexplained" | wc -l) NOLINT(s) without their checks and a reason, write" \
    "// NOLINT(check-name): why" >&2
  failed=1
fi
echo "lint: $nolintCount NOLINT comment(s) in $names"
[ "$failed" -eq 0 ] || exit 1
echo "lint: clang-tidy clean on $names ($((SECONDS - start)) s)"
