#!/usr/bin/env bash
# Builds the development build and runs it against the local demo PDV web. Ctrl+C or closing the
# window stops everything this started.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

tools/dependencias.sh executar
cmake --preset dev >/dev/null
cmake --build --preset dev --target zozoza-pdv

pasta="$(mktemp -d)"
demo=""
balanca=""
programa=""
encerrar() {
    trap - EXIT INT TERM
    [ -n "$programa" ] && kill "$programa" 2>/dev/null || true
    [ -n "$balanca" ] && kill "$balanca" 2>/dev/null || true
    [ -n "$demo" ] && kill "$demo" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$pasta"
}
trap encerrar EXIT INT TERM

# The simulated scale: a pseudo-terminal whose path the demo page offers in its scale card.
# ZOZOZA_BALANCA=/dev/ttyUSB0 offers a real scale instead.
nome_balanca="${ZOZOZA_BALANCA:-}"
if [ -z "$nome_balanca" ]; then
    python3 tools/balanca_simulada.py >"$pasta/balanca.log" &
    balanca=$!
    for _ in $(seq 50); do
        [ -s "$pasta/balanca.log" ] && break
        sleep 0.1
    done
    nome_balanca="$(head -n 1 "$pasta/balanca.log")"
    echo "Balança simulada em $nome_balanca"
fi

python3 tools/pdv_demo.py --pasta "$pasta" --porta "${ZOZOZA_PORTA_DEMO:-47001}" --balanca "$nome_balanca" \
    >"$pasta/demo.log" &
demo=$!
for _ in $(seq 100); do
    grep -q '^pronto ' "$pasta/demo.log" 2>/dev/null && break
    kill -0 "$demo" 2>/dev/null || { cat "$pasta/demo.log" >&2; exit 1; }
    sleep 0.1
done
config="$(sed -n 's/^pronto //p' "$pasta/demo.log")"
echo "PDV web de demonstração em $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["origem_pdv"])' "$config")"

ZOZOZA_CONFIG_TESTE="$config" build/dev/src/zozoza-pdv &
programa=$!
status=0
wait "$programa" || status=$?
programa=""
exit "$status"
