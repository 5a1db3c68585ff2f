#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, end-to-end tests under Xvfb (the Debian package's and
# the releases' among them: they are built here with throw-away keys, then checked), the unit tests and the
# fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer (clang), the threaded tests under
# ThreadSanitizer, and the Windows cross build's tests under Wine; and the page API's TypeScript
# declarations.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

tools/dependencias.sh testar
jobs="$(nproc)"

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"

# The other builds run beside the development build's tests, at a lower priority: those tests spend most
# of their time waiting for windows, servers and timers, and the builds take the cores they leave, without
# taking a core from a test that needs it. Each build's output is kept, and shown if it fails.
registros="$raiz/build/registros"
mkdir -p "$registros"
construir_o_resto() {
    renice -n 10 "$BASHPID" >/dev/null
    trap 'pkill -P "$BASHPID"; exit 1' TERM  # an interrupted run stops its builds too
    # The release packages the package and release tests check (a .deb, and two releases A and B), built
    # with throw-away keys in one release build folder, build/pacotes-teste; the tests take them from there.
    # Whichever of this and the tests' own build step comes first builds them, and the other finds them
    # current.
    python3 tools/pacotes_teste.py --se-preciso >"$registros/pacotes.log" 2>&1 ||
        { echo "pacotes"; tail -n 40 "$registros/pacotes.log"; }
    # clang, under AddressSanitizer and UndefinedBehaviorSanitizer: the unit tests again and the core's
    # fuzz targets, with the lock annotations checked over the whole tree; clang under ThreadSanitizer; the
    # Windows cross build.
    for preset in asan tsan windows; do
        { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$registros/$preset.log" 2>&1 ||
            { echo "$preset"; tail -n 40 "$registros/$preset.log"; }
    done
}
construir_o_resto >"$registros/falhas.txt" &
construcoes=$!
trap 'kill "$construcoes" 2>/dev/null || true' EXIT

# On a new machine the font cache may not exist yet; every web view started in parallel would then
# build it at once and the first windows would be very late.
fc-cache >/dev/null 2>&1 || true

status=0
# The benchmark's short form runs inside ctest (bench.comparar_curto), only to prove it runs; the full
# bench/medir.sh is run by hand, alone on the machine (README, Benchmarks).
ctest --preset dev -j "$jobs" || status=$?
# Those tests have ended: the builds still running take the cores at the usual priority (a user who may
# not raise a priority keeps them at 10).
descendentes() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendentes "$p"; done; }
# shellcheck disable=SC2046  # one pid a word
renice -n 0 -p "$construcoes" $(descendentes "$construcoes") >/dev/null 2>&1 || true
wait "$construcoes" || status=$?
if [ -s "$registros/falhas.txt" ]; then
    echo "testar: builds that failed (logs in $registros):" >&2
    cat "$registros/falhas.txt" >&2
    status=1
fi
ctest --preset asan -j "$jobs" || status=$?
# The unit tests again under ThreadSanitizer: any report fails them.
ctest --preset tsan || status=$?

# The PDV web's typings checked against an example that uses every command and event (npm's typescript,
# pinned by sdk/package-lock.json).
(cd sdk && npm ci --no-audit --no-fund --loglevel=error && npx --no-install tsc --noEmit -p .) || status=$?

# A throw-away Wine prefix for this run (tools/wine.sh uses it), made before the tests so that its
# first-start set-up is not counted against any test's time. The COM-port tests link pseudo-terminals
# into its dosdevices (tests/win32/portas_pty.py, run by their ctest definition).
WINEPREFIX="$(mktemp -d /tmp/zozoza-wine-XXXXXX)"
export WINEPREFIX
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT  # the builds have ended
# One wineserver for the whole run, started before anything else of Wine: left to itself it ends the moment
# its last client does, and a test whose Wine process starts in that moment fails before it runs ("wine
# client error: recvmsg: Connection reset by peer"). Started after wineboot, whose own server is still
# running then, it would only fail and leave that one in charge. Its output is discarded, as
# tests/win32/portas_pty.py does for the one it would start.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
tools/wine.sh wineboot.exe --init >/dev/null 2>&1 || true
ctest --preset windows -j "$jobs" || status=$?
exit "$status"
