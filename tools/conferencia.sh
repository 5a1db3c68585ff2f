# shellcheck shell=bash
# Sourced by tools/empacotar.sh and tools/publicar.sh: the program's own settings check and key reader
# (src/app/conferir_configuracao.cpp), built once from this tree, by the CMake file configure runs it from,
# into build/conferidor. The functions use the caller's `raiz` and `falhar`.

conferidor="$raiz/build/conferidor"

preparar_conferidor() {
    local erros
    erros="$(cmake -DZOZOZA_PASTA_CONFERIDOR="$conferidor" -P "$raiz/cmake/conferir_configuracao.cmake" 2>&1)" ||
        falhar "a conferência das configurações, do próprio programa, não pôde ser construída: $erros"
}

# The Minisign key line (what `minisign -P` takes) of a key given as its .pub file's Base64 or as the line
# itself; when the program's reader refuses it, its reason instead, and the status 1.
linha_da_chave() {
    printf '%s' "$1" | "$conferidor/conferir_configuracao" --chave-publica 2>&1
}

# The settings configure would bake from these -D arguments (-DZOZOZA_DEFINICOES=ARQUIVO, -DZOZOZA_…=VALOR;
# the CMake defaults for the rest), checked by the program's rules; when refused, the program's text on
# standard output, and the status 1.
conferir_configuracao() {
    local texto erros
    erros="$(mktemp)"
    if texto="$(cmake -DZOZOZA_PASTA_CONFERIDOR="$conferidor" -DZOZOZA_CONFERIR=ON "$@" \
                    -P "$raiz/cmake/conferir_configuracao.cmake" 2>"$erros")"; then
        rm -f "$erros"
        return 0
    fi
    [ -n "$texto" ] || texto="a conferência das configurações não rodou: $(cat "$erros")"
    rm -f "$erros"
    printf '%s\n' "$texto"
    return 1
}

# A CMake quoted argument holding the text exactly: the value of a setting is any text the program accepts.
texto_cmake() {
    local t="$1"
    t="${t//\\/\\\\}"
    t="${t//\"/\\\"}"
    t="${t//\$/\\\$}"
    t="${t//$'\n'/\\n}"
    t="${t//$'\r'/\\r}"
    t="${t//$'\t'/\\t}"
    printf '"%s"' "$t"
}
