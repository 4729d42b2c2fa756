#!/usr/bin/env bash
# Installs what building and running need, builds, and starts the demo (scripts/demo.sh): the tool
# in its runtime folder against the simulated detector bus, the simulator's console in this
# terminal. Extra arguments go to the simulator (see: build/sim/vemra-sim --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run

# The test libraries are not part of the run set. When they are installed (after a test run) the
# tests stay in the build, so this folder remains the one scripts/test.sh uses.
options=()
for p in libgtest-dev libgmock-dev libbenchmark-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    options=(-DVEMRA_BUILD_TESTS=OFF -DVEMRA_BUILD_BENCH=OFF)
done
"$top/scripts/build.sh" build "${options[@]}"
exec "$top/scripts/demo.sh" "$top/build" "$@"
