#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as .clang-format says; changes nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror
echo "format: every tracked C++ file matches .clang-format"
