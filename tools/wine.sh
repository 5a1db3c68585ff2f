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
exec /usr/lib/wine/wine64 "$@"
