#!/usr/bin/env bash
# The benchmark command: builds the program and the bare-engine floor, then prints one table comparing them
# with Chromium in app mode. `bench/medir.sh --curto` is one quick pass that only proves it still runs.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

tools/dependencias.sh medir
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target zozoza-pdv zozoza-piso >/dev/null
# A new machine has no font cache yet; building it inside the first start would be timed.
fc-cache >/dev/null 2>&1 || true
exec python3 bench/comparar.py "$@"
