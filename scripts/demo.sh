#!/usr/bin/env bash
# The demo of a built tree: demo.sh <build folder> [simulator options]. The tool starts in
# <build>/runtime with its window in the background against the simulated detector bus; the
# simulator keeps this terminal, so its control commands (alarm 1 3 on, unplug, replug, help, ...)
# can be typed while the window is open. Closing the window or typing quit ends both.
set -euo pipefail
if (($# < 1)); then
  echo "usage: demo.sh <build folder> [simulator options]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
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

# Both run as children of this script, the simulator reading this terminal (a background
# command of a script would otherwise read /dev/null).
app_pid=""
"$build/sim/vemra-sim" "${sim_args[@]}" <&0 &
sim_pid=$!
stop_both() {
  for pid in $app_pid $sim_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_both EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 50); do
  ls "$VEMRA_PORT_MAP"/COM* >/dev/null 2>&1 && break
  kill -0 "$sim_pid" 2>/dev/null || exit 1
  sleep 0.1
done

# The tool's own messages go to a file so they do not mix with the simulator's console.
log="$build/run-vemra.log"
(cd "$runtime" && exec "$build/app/vemra") </dev/null >"$log" 2>&1 &
app_pid=$!
echo "The tool is starting in its window (its messages: $log)."
echo "Type simulator commands here: help lists them, quit ends the simulator and the tool."

finished=""
status=0
wait -n -p finished "$sim_pid" "$app_pid" || status=$?
if [ "$finished" = "$app_pid" ]; then
  app_pid=""
  echo "The window was closed; stopping the simulated bus."
  if [ "$status" -ne 0 ]; then
    echo "The tool ended with status $status; its last messages:"
    tail -n 20 "$log"
  fi
else
  sim_pid=""
  echo "The simulated bus stopped; closing the tool."
fi
