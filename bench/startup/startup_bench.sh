#!/usr/bin/env bash
# Prints the time from process start to the first screen shown (the main window mapped on the X
# display, seen through a MapNotify event) and the tool's resident memory at that moment, over several starts.
# usage: startup_bench.sh <build folder> [runs]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-10}
for tool in Xvfb xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "startup_bench: $tool is missing" >&2; exit 1; }
done

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done

mkdir -p "$work/ports"
touch "$work/ports/exclusive"
export VEMRA_PORT_MAP="$work/ports" DISPLAY="$display"

probe="$build/bench/startup/startup_probe"
times=()
rss=()
for i in $(seq 1 "$runs"); do
  rm -rf "$work/run" && mkdir "$work/run"
  for d in image Lang Sound Pasport; do ln -s "$build/runtime/$d" "$work/run/$d"; done
  # Odd starts are first runs (no options.ini); even ones read the file the run before wrote.
  if (( i % 2 == 0 )) && [ -f "$work/options.ini" ]; then cp "$work/options.ini" "$work/run/"; fi
  read -r ms kb < <("$probe" "$build/app/vemra" "$work/run" 2>/dev/null)
  times+=("${ms%.*}")
  rss+=("$kb")
  [ -f "$work/run/options.ini" ] && cp "$work/run/options.ini" "$work/"
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median=${sorted[$(( ${#sorted[@]} / 2 ))]}
maxrss=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
echo "start to first screen, ms: ${times[*]}"
echo "median ${median} ms, worst ${sorted[-1]} ms (goal under 300 ms)"
echo "resident memory at the first screen: $(( maxrss / 1024 )) MB at most (goal under 80 MB)"
