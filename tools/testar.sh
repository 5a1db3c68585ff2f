#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, end-to-end tests under Xvfb (the Debian package's
# among them: it is built with a throw-away key and checked), the fuzz targets, the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the serial tests under ThreadSanitizer.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

tools/dependencias.sh testar
jobs="$(nproc)"

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"

# On a new machine the font cache may not exist yet; every web view started in parallel would then
# build it at once and the first windows would be very late.
fc-cache >/dev/null 2>&1 || true

status=0
ctest --preset dev -j "$jobs" || status=$?
ctest --preset fuzz -j "$jobs" || status=$?
ctest --preset asan -j "$jobs" || status=$?
# The serial registry's tests again under ThreadSanitizer: any report fails them.
ctest --preset tsan || status=$?
exit "$status"
