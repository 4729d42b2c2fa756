#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: clang-tidy over the non-UI code, unit,
# integration and end-to-end in the normal build (with the install and package checks), the
# integration suite again under ThreadSanitizer, and a short fuzzing run. The build folders and
# their options are the presets of CMakePresets.json.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
jobs=$(nproc)

echo "== build"
# The preset turns the tests and benchmarks back on where scripts/run.sh left them off.
"$top/scripts/build.sh" release
echo "== lint"
"$top/scripts/lint.sh" build
echo "== tests"
(cd "$top" && ctest --preset release -j "$jobs")

echo "== integration tests under ThreadSanitizer"
"$top/scripts/build.sh" tsan
# The preset's TSAN_OPTIONS include ignore_noninstrumented_modules=1: Qt is not built with the
# sanitizer, and its painting hands image work to a thread pool whose synchronisation the sanitizer
# cannot see, so the copies and allocations Qt makes there look like races. Only calls from
# instrumented code (ours) are checked.
(cd "$top" && ctest --preset tsan -j "$jobs")

echo "== fuzzing (short run of each target)"
"$top/scripts/build.sh" fuzz
for f in "$top"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  work=$(mktemp -d)
  if ! (cd "$work" && "$f" -max_total_time=20 -print_final_stats=1 "$work" >"$work.log" 2>&1); then
    tail -n 40 "$work.log"; echo "fuzz target $(basename "$f") failed"; exit 1
  fi
  echo "$(basename "$f"): $(grep -o 'number_of_executed_units: *[0-9]*' "$work.log" | grep -o '[0-9]*$') inputs, no failure"
  rm -rf "$work" "$work.log"
done
echo "== all tests passed"
