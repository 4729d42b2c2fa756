#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json: build.sh <preset or its folder> [cmake
# options...]. release builds in build, tsan in build-tsan, asan in build-asan, fuzz in build-fuzz.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
  release | build) preset=release ;;
  tsan | build-tsan) preset=tsan ;;
  asan | build-asan) preset=asan ;;
  fuzz | build-fuzz) preset=fuzz ;;
  *)
    echo "usage: $0 release|tsan|asan|fuzz (or its folder) [cmake options...]" >&2
    exit 2
    ;;
esac
shift
cd "$top"
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
