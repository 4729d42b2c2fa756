#!/usr/bin/env bash
# Builds the tool and starts it in its runtime folder against the simulated detector bus.
# Extra arguments go to the simulator (see: build/sim/vemra-sim --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" build
build="$top/build"
runtime="$build/runtime"

# The demo uses a port map of its own with the 'exclusive' mark, so the tool sees only the
# simulated line and never touches the machine's real serial ports.
export VEMRA_PORT_MAP="$build/demo-ports"
mkdir -p "$VEMRA_PORT_MAP"
sim_args=(--com 3 --map "$VEMRA_PORT_MAP" --exclusive --detector 1:7 --detector 2:8 --detector 5:38)
if (($#)); then sim_args=(--map "$VEMRA_PORT_MAP" --exclusive "$@"); fi

if [ ! -x "$build/app/vemra" ]; then
  echo "The window is not built yet; the simulated bus runs alone (Ctrl-C stops it)."
  echo "Try: VEMRA_PORT_MAP=$VEMRA_PORT_MAP $build/cli/vemra-cli scan --port 3"
  exec "$build/sim/vemra-sim" "${sim_args[@]}"
fi

"$build/sim/vemra-sim" "${sim_args[@]}" < <(tail -f /dev/null) &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  ls "$VEMRA_PORT_MAP"/COM* >/dev/null 2>&1 && break
  sleep 0.1
done
cd "$runtime"
"$build/app/vemra"
