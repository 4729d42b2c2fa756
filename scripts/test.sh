#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, integration and end-to-end in the
# normal build (with the install and package checks), the integration suite again under
# ThreadSanitizer, and a short fuzzing run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
jobs=$(nproc)

echo "== build"
# scripts/run.sh may have left this folder configured without the tests.
"$top/scripts/build.sh" build -DVEMRA_BUILD_TESTS=ON -DVEMRA_BUILD_BENCH=ON
echo "== tests"
(cd "$top/build" && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== integration tests under ThreadSanitizer"
"$top/scripts/build.sh" build-tsan -DVEMRA_SANITIZE=thread -DVEMRA_BUILD_BENCH=OFF
# Qt is not built with the sanitizer: its painting hands image work to a thread pool whose
# synchronisation the sanitizer cannot see, so the copies and allocations Qt makes there look like
# races. Only calls from instrumented code (ours) are checked.
(cd "$top/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
  ctest --output-on-failure -j "$jobs" -L integration --timeout 900)

echo "== fuzzing (short run of each target)"
"$top/scripts/build.sh" build-fuzz -DVEMRA_FUZZ=ON -DVEMRA_BUILD_UI=OFF -DVEMRA_BUILD_TESTS=OFF -DVEMRA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++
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
