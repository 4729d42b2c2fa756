#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: clang-tidy over the non-UI code, unit,
# integration and end-to-end in the normal build (with the install and package checks), all of them
# again under AddressSanitizer with UndefinedBehaviorSanitizer, the integration suite under
# ThreadSanitizer, and a short fuzzing run. The build folders and their options are the presets of
# CMakePresets.json.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
jobs=$(nproc)

echo "== build"
# The preset turns the tests and benchmarks back on where scripts/run.sh left them off.
"$top/scripts/build.sh" release
echo "== format"
"$top/scripts/format-check.sh"
echo "== lint"
"$top/scripts/lint.sh" build
echo "== tests"
(cd "$top" && ctest --preset release -j "$jobs")

echo "== every test under AddressSanitizer and UndefinedBehaviorSanitizer"
"$top/scripts/build.sh" asan
# The preset's options stop a test at the first error of either; leaks are reported at each exit,
# except the third-party ones tests/sanitizer/lsan.supp names.
(cd "$top" && ctest --preset asan -j "$jobs")

echo "== integration tests under ThreadSanitizer"
"$top/scripts/build.sh" tsan
# The preset's TSAN_OPTIONS include ignore_noninstrumented_modules=1: Qt is not built with the
# sanitizer, and its painting hands image work to a thread pool whose synchronisation the sanitizer
# cannot see, so the copies and allocations Qt makes there look like races. Only calls from
# instrumented code (ours) are checked.
(cd "$top" && ctest --preset tsan -j "$jobs")

echo "== fuzzing (short run of each target, side by side)"
"$top/scripts/build.sh" fuzz
runs=$(mktemp -d)
for f in "$top"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir "$runs/$name"
  # The subshell inherits set -e: the status is taken with || so that a failing target still
  # writes it instead of ending the subshell unseen.
  (cd "$runs/$name" && status=0 && "$f" -max_total_time=20 -print_final_stats=1 . \
     >"$runs/$name.log" 2>&1 || status=$?
   echo "$status" >"$runs/$name.status") &
done
wait
failed=0
for dir in "$runs"/*/; do
  name=$(basename "$dir")
  status="$runs/$name.status"
  if [ ! -f "$status" ] || [ "$(cat "$status")" != 0 ]; then
    tail -n 40 "$runs/$name.log"; echo "fuzz target $name failed"; failed=1
  else
    echo "$name: $(grep -o 'number_of_executed_units: *[0-9]*' "$runs/$name.log" | grep -o '[0-9]*$') inputs, no failure"
  fi
done
rm -rf "$runs"
[ "$failed" = 0 ] || exit 1
echo "== all tests passed"
