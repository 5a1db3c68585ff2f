#!/usr/bin/env bash
# The benchmark command: builds the program and the bare-engine floor, then prints one table comparing them
# with Chromium in app mode, then the serial bridge's and the self-update's figures. `bench/medir.sh
# --curto` is one quick pass of the table that only proves it still runs.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

tools/dependencias.sh medir
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target zozoza-pdv zozoza-piso >/dev/null
# A new machine has no font cache yet; building it inside the first start would be timed.
fc-cache >/dev/null 2>&1 || true
python3 bench/comparar.py "$@"
# The serial bridge's and the self-update's own figures, measured on the same build.
if [ "${1:-}" != "--curto" ]; then
    echo
    python3 bench/serial.py
    echo
    python3 bench/atualizacao.py
fi
