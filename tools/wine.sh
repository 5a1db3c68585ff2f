#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix: $WINEPREFIX when set (tools/testar.sh makes a
# fresh one per run), else build/windows/prefixo-wine. Wine's own diagnostics are silenced.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$raiz/build/windows/prefixo-wine}"
export WINEDEBUG=-all
# No desktop integration of the prefix (menus, file associations) and no Gecko or Mono prompts.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe,mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
# Without address randomisation. Debian's Wine has no preloader to hold the fixed addresses Wine needs before
# anything else is placed, and the system starts the loader's heap anywhere in the gigabyte after it: now and
# then (one start in several thousand, so about one test run in ten) the heap covers the shared user data page
# at 0x7ffe0000, and the start ends at once with status 1 and no output ("failed to map the shared user
# data", an error the setting above silences). Started programs inherit the setting. Where the system
# refuses it (some containers), Wine starts as before.
if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
    exec setarch "$(uname -m)" --addr-no-randomize /usr/lib/wine/wine64 "$@"
fi
exec /usr/lib/wine/wine64 "$@"
