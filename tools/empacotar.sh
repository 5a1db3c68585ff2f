#!/usr/bin/env bash
# Builds the Debian package zozoza-pdv into build/pacote/ and prints its path.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"

uso() {
    cat >&2 <<'TEXTO'
uso: tools/empacotar.sh --chave-publica CHAVE [opções]

Constrói build/pacote/zozoza-pdv_<versão>_<arquitetura>.deb a partir da build de release, com as
configurações de implantação embutidas. Cada opção também pode vir do ambiente, pelo nome entre
parênteses; a opção vale sobre o ambiente, e o que faltar fica com o valor padrão do CMake.

  --chave-publica CHAVE       (ZOZOZA_CHAVE_PUBLICA) chave pública Minisign que assina as atualizações:
                              o arquivo .pub, o Base64 dele inteiro (base64 -w0 chave.pub)
                              ou só a linha da chave. Obrigatória.
  --origem-pdv URL            (ZOZOZA_ORIGEM_PDV) origem HTTPS do PDV web
  --painel URL                (ZOZOZA_PAINEL) origem HTTPS do painel de gestão
  --email-suporte ENDEREÇO    (ZOZOZA_EMAIL_SUPORTE) e-mail do link de ajuda
  --host-atualizacao HOST     (ZOZOZA_HOST_ATUALIZACAO) servidor de atualizações, host ou host:porta
  --sonda-internet-1 URL      (ZOZOZA_SONDA_INTERNET_1) primeira sonda de internet da página de abertura
  --sonda-internet-2 URL      (ZOZOZA_SONDA_INTERNET_2) segunda sonda
  --pasta PASTA               onde construir e deixar o pacote (padrão: build/pacote)

ZOZOZA_JOBS dá o número de compilações em paralelo (padrão: 4).
TEXTO
    exit 2
}

falhar() {
    echo "empacotar: $*" >&2
    exit 1
}

variaveis=(ZOZOZA_CHAVE_PUBLICA ZOZOZA_ORIGEM_PDV ZOZOZA_PAINEL ZOZOZA_EMAIL_SUPORTE ZOZOZA_HOST_ATUALIZACAO
           ZOZOZA_SONDA_INTERNET_1 ZOZOZA_SONDA_INTERNET_2)
declare -A valor
pasta="$raiz/build/pacote"
for v in "${variaveis[@]}"; do
    [ -n "${!v:-}" ] && valor[$v]="${!v}"
done
while [ $# -gt 0 ]; do
    case "$1" in
        --chave-publica) v=ZOZOZA_CHAVE_PUBLICA ;;
        --origem-pdv) v=ZOZOZA_ORIGEM_PDV ;;
        --painel) v=ZOZOZA_PAINEL ;;
        --email-suporte) v=ZOZOZA_EMAIL_SUPORTE ;;
        --host-atualizacao) v=ZOZOZA_HOST_ATUALIZACAO ;;
        --sonda-internet-1) v=ZOZOZA_SONDA_INTERNET_1 ;;
        --sonda-internet-2) v=ZOZOZA_SONDA_INTERNET_2 ;;
        --pasta) [ $# -ge 2 ] || falhar "falta o valor de $1"; pasta="$(realpath -m "$2")"; shift 2; continue ;;
        -h | --help) uso ;;
        *) echo "empacotar: opção desconhecida: $1" >&2; uso ;;
    esac
    [ $# -ge 2 ] || falhar "falta o valor de $1"
    valor[$v]="$2"
    shift 2
done

# A package without the release key could never accept an update: refuse instead of building it.
chave="${valor[ZOZOZA_CHAVE_PUBLICA]:-}"
[ -n "$chave" ] || falhar "falta a chave pública de release (--chave-publica ou ZOZOZA_CHAVE_PUBLICA); \
sem ela o programa instalado nunca poderia aceitar uma atualização"

"$raiz/tools/dependencias.sh" empacotar
# The settings are checked by the program's own rules and key reader, compiled here from this tree.
. "$raiz/tools/conferencia.sh"
preparar_conferidor
temp="$(mktemp -d)"
trap 'rm -rf "$temp"' EXIT

# The .pub file is baked whole, in Base64, as the program reads it; a Base64 text is either that or the
# key line alone, and the program takes both.
if [ -f "$chave" ]; then
    chave="$(base64 -w0 "$chave")"
fi
lida="$(linha_da_chave "$chave")" ||
    falhar "a chave pública não é uma chave Minisign (o arquivo .pub, seu Base64 inteiro ou a linha da chave): ${valor[ZOZOZA_CHAVE_PUBLICA]} ($lida)"
valor[ZOZOZA_CHAVE_PUBLICA]="$chave"

# Every setting is written, a missing one as unset: the build folder is reused, and a value left in its
# cache by an earlier run must never end up in this package. The file is checked as configure will read
# it, before anything is built.
{
    echo "# Deployment settings of this package, written by tools/empacotar.sh."
    for v in "${variaveis[@]}"; do
        if [ -n "${valor[$v]+x}" ]; then
            printf 'set(%s %s CACHE STRING "" FORCE)\n' "$v" "$(texto_cmake "${valor[$v]}")"
        else
            printf 'unset(%s CACHE)\n' "$v"
        fi
    done
} >"$temp/definicoes.cmake"
motivo="$(conferir_configuracao -DZOZOZA_DEFINICOES="$temp/definicoes.cmake")" ||
    falhar "configuração recusada pelas regras do programa: $motivo"

versao_projeto="$(sed -n 's/^project(zozoza_pdv VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")"
versao_pacote="$(dpkg-parsechangelog -l "$raiz/debian/changelog" -S Version)"
[ "$versao_projeto" = "$versao_pacote" ] ||
    falhar "debian/changelog está na versão $versao_pacote e o projeto na $versao_projeto; acrescente a entrada da nova versão"

mkdir -p "$pasta"
# dpkg-buildpackage writes its results beside the tree it runs in, so the tree is a folder of build/pacote
# holding only debian/; the sources stay where they are.
rm -rf "$pasta/arvore"
mkdir -p "$pasta/arvore"
cp -r "$raiz/debian" "$pasta/arvore/debian"

definicoes="$pasta/definicoes.cmake"
cp "$temp/definicoes.cmake" "$definicoes"

arquitetura="$(dpkg-architecture -qDEB_HOST_ARCH)"
deb="$pasta/zozoza-pdv_${versao_pacote}_${arquitetura}.deb"
rm -f "$deb"
registro="$pasta/construcao.log"
if ! (cd "$pasta/arvore" &&
      ZOZOZA_FONTE="$raiz" ZOZOZA_OBJ="$pasta/obj" ZOZOZA_DEFINICOES="$definicoes" \
      DEB_BUILD_OPTIONS="noautodbgsym parallel=${ZOZOZA_JOBS:-4}" \
      dpkg-buildpackage -b -us -uc) >"$registro" 2>&1; then
    tail -n 40 "$registro" >&2
    falhar "a construção do pacote falhou; registro completo em $registro"
fi
[ -f "$deb" ] || falhar "dpkg-buildpackage terminou sem gerar $deb; registro em $registro"
echo "$deb"
