#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, end-to-end tests under Xvfb, and the fuzz targets.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

tools/dependencias.sh testar
jobs="$(nproc)"

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

status=0
ctest --preset dev -j "$jobs" || status=$?
ctest --preset fuzz -j "$jobs" || status=$?
exit "$status"
