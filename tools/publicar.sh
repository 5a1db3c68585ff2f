#!/usr/bin/env bash
# Builds a release and writes into one folder everything the update host serves under /zozoza-pdv/: the
# .deb, the Linux update installer, each one's .minisig and latest.json.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"

uso() {
    cat >&2 <<'TEXTO'
uso: tools/publicar.sh --versao VERSÃO --chave-secreta ARQUIVO.key --pasta PASTA [opções] [opções do empacotar.sh]

Constrói o pacote da VERSÃO (a dos fontes: a do projeto em CMakeLists.txt, de onde o programa e a página
de manual a tiram, e a primeira entrada de debian/changelog) e escreve em PASTA o que o servidor de atualizações serve em /zozoza-pdv/:
zozoza-pdv_<versão>_<arquitetura>.deb, zozoza-pdv-<versão>.run (o instalador que o programa roda), os
.minisig de cada um e latest.json. Copie o conteúdo de PASTA para https://<host>/zozoza-pdv/.

  --versao VERSÃO          a versão publicada, maior.menor.correção, acima da entrada anterior do changelog
  --chave-secreta ARQUIVO  a chave secreta Minisign de release (o minisign pede a senha dela, se houver)
  --pasta PASTA            a pasta publicada; guarda as versões anteriores, e não pode já ter esta
  --url-base URL           de onde o programa baixa os arquivos (padrão: https://<host-atualizacao>/zozoza-pdv)
  --construcao PASTA       onde construir o pacote (padrão: build/publicacao)

Do empacotar.sh: --chave-publica (obrigatória, e tem de ser a par da chave secreta), --host-atualizacao
(obrigatório), --origem-pdv, --painel, --email-suporte, --sonda-internet-1, --sonda-internet-2; cada uma
também pelo ambiente, como lá.
TEXTO
    exit 2
}

falhar() {
    echo "publicar: $*" >&2
    exit 1
}

versao="" secreta="" pasta="" url_base="" construcao="$raiz/build/publicacao"
repassar=()
chave="${ZOZOZA_CHAVE_PUBLICA:-}" host="${ZOZOZA_HOST_ATUALIZACAO:-}"
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) uso ;;
        --versao | --chave-secreta | --pasta | --url-base | --construcao | --chave-publica | --host-atualizacao | \
            --origem-pdv | --painel | --email-suporte | --sonda-internet-1 | --sonda-internet-2)
            [ $# -ge 2 ] || falhar "falta o valor de $1" ;;
        *) echo "publicar: opção desconhecida: $1" >&2; uso ;;
    esac
    case "$1" in
        --versao) versao="$2" ;;
        --chave-secreta) secreta="$2" ;;
        --pasta) pasta="$(realpath -m "$2")" ;;
        --url-base) url_base="${2%/}" ;;
        --construcao) construcao="$(realpath -m "$2")" ;;
        *)
            [ "$1" = --chave-publica ] && chave="$2"
            [ "$1" = --host-atualizacao ] && host="$2"
            repassar+=("$1" "$2") ;;
    esac
    shift 2
done
[ -n "$versao" ] || falhar "falta --versao"
[ -n "$secreta" ] || falhar "falta --chave-secreta"
[ -n "$pasta" ] || falhar "falta --pasta"
[ -f "$secreta" ] || falhar "a chave secreta não existe: $secreta"
[ -n "$chave" ] || falhar "falta a chave pública de release (--chave-publica ou ZOZOZA_CHAVE_PUBLICA)"
[ -n "$host" ] || falhar "falta --host-atualizacao (ou ZOZOZA_HOST_ATUALIZACAO): sem ele o programa publicado não procura atualizações"

"$raiz/tools/dependencias.sh" publicar
# The host and the key are read by the program's own rules and key reader, compiled here from this tree;
# tools/empacotar.sh checks the other settings the same way before it builds.
. "$raiz/tools/conferencia.sh"
preparar_conferidor
motivo="$(conferir_configuracao -DZOZOZA_HOST_ATUALIZACAO="$host")" ||
    falhar "ZOZOZA_HOST_ATUALIZACAO inválido: $motivo"
[ -n "$url_base" ] || url_base="https://$host/zozoza-pdv"
# The program has no rule of its own for where the installers are: the installer's name is put after the
# base, so it has no query nor fragment.
[[ "$url_base" =~ ^https://[A-Za-z0-9.:-]+(/[A-Za-z0-9._~-]+)*$ ]] ||
    falhar "--url-base inválida (https://host[:porta]/caminho, sem consulta): $url_base"

# The version: plain numbers (the Debian and the semantic orderings then agree; the program also reads
# pre-releases, which Debian orders otherwise), the one the sources
# carry everywhere, and above the release before it.
[[ "$versao" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]] ||
    falhar "versão inválida (maior.menor.correção, só números): $versao"
changelog="$raiz/debian/changelog"
no_cmake="$(sed -n 's/^project(zozoza_pdv VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")"
no_changelog="$(dpkg-parsechangelog -l "$changelog" -S Version)"
anterior="$(dpkg-parsechangelog -l "$changelog" --offset 1 --count 1 -S Version)"
[ "$no_cmake" = "$versao" ] || falhar "CMakeLists.txt está na versão $no_cmake, não $versao"
[ "$no_changelog" = "$versao" ] ||
    falhar "a primeira entrada de debian/changelog é $no_changelog; acrescente a entrada de $versao"
if [ -n "$anterior" ] && ! dpkg --compare-versions "$versao" gt "$anterior"; then
    falhar "a versão $versao não está acima da anterior do debian/changelog ($anterior)"
fi

# The folder keeps what the host already serves: never overwrite a published version, never step back.
# Checked before the long build, and again under the folder's lock just before writing.
conferir_pasta() {
    local existente publicada
    for existente in "$pasta/zozoza-pdv-$versao.run" "$pasta"/zozoza-pdv_"$versao"_*.deb; do
        [ -e "$existente" ] && falhar "a pasta $pasta já tem a versão $versao ($(basename "$existente"))"
    done
    if [ -f "$pasta/latest.json" ]; then
        publicada="$("$raiz/tools/manifesto.py" versao "$pasta/latest.json")" ||
            falhar "$pasta/latest.json não é um manifesto legível"
        dpkg --compare-versions "$versao" gt "$publicada" ||
            falhar "$pasta/latest.json já oferece $publicada, que não está abaixo de $versao"
    fi
    return 0
}
conferir_pasta

temp="$(mktemp -d)"
trap 'rm -rf "$temp"' EXIT

# The public key's Minisign line, from a .pub file, the whole file Base64-encoded, or the line itself.
lida="$chave"
if [ -f "$chave" ]; then
    lida="$(base64 -w0 "$chave")"
fi
linha="$(linha_da_chave "$lida")" ||
    falhar "a chave pública não é uma chave Minisign (o arquivo .pub, seu Base64 inteiro ou a linha da chave): $chave ($linha)"
# The secret key must be the public key's pair, or every terminal would refuse this release: a probe
# signed with one and checked with the other, before the long build.
echo "zozoza-pdv $versao" >"$temp/prova"
minisign -S -s "$secreta" -m "$temp/prova" -t "prova de par de chaves" >/dev/null ||
    falhar "o minisign não assinou com a chave secreta $secreta"
minisign -V -q -P "$linha" -m "$temp/prova" >/dev/null 2>&1 ||
    falhar "a chave secreta $secreta não é o par da chave pública do pacote ($linha)"

saida="$("$raiz/tools/empacotar.sh" --pasta "$construcao" "${repassar[@]}")" || exit 1
deb_construido="$(printf '%s\n' "$saida" | tail -n 1)"
deb="$temp/$(basename "$deb_construido")"
cp "$deb_construido" "$deb"
[ "$(dpkg-deb --showformat='${Package} ${Version}' --show "$deb")" = "zozoza-pdv $versao" ] ||
    falhar "o pacote construído não é zozoza-pdv $versao: $deb_construido"

# The .deb goes inside the installer, with its own signature: the privileged step checks it again.
minisign -S -s "$secreta" -m "$deb" -t "zozoza-pdv $versao linux-x86_64-deb" >/dev/null ||
    falhar "o minisign não assinou o pacote"
instalador="$temp/zozoza-pdv-$versao.run"
sed -e "s|@VERSAO@|$versao|" -e "s|@ASSINATURA@|$(base64 -w0 "$deb.minisig")|" \
    -e "s|@TAMANHO@|$(stat -c %s "$deb")|" "$raiz/instalacao/instalador-linux.sh" >"$instalador"
cat "$deb" >>"$instalador"
chmod 0755 "$instalador"
minisign -S -s "$secreta" -m "$instalador" -t "zozoza-pdv $versao linux-x86_64" >/dev/null ||
    falhar "o minisign não assinou o instalador"
for arquivo in "$deb" "$instalador"; do
    minisign -V -q -P "$linha" -m "$arquivo" >/dev/null || falhar "a assinatura de $(basename "$arquivo") não confere"
done

"$raiz/tools/manifesto.py" escrever "$versao" "$url_base/$(basename "$instalador")" "$instalador.minisig" \
    "$changelog" >"$temp/latest.json" || falhar "o manifesto latest.json não foi escrito"

# One run at a time per folder, each looking again, under the lock, at what the folder has by now: two
# runs into one folder once left latest.json offering the older of the two.
mkdir -p "$pasta"
exec 9<"$pasta"
flock 9 || falhar "a pasta $pasta não pôde ser travada"
conferir_pasta
# The manifest last: a host copied while this runs never offers files it does not have yet.
for arquivo in "$deb" "$deb.minisig" "$instalador" "$instalador.minisig" "$temp/latest.json"; do
    cp "$arquivo" "$pasta/.$(basename "$arquivo").novo"
    mv "$pasta/.$(basename "$arquivo").novo" "$pasta/$(basename "$arquivo")"
    echo "$pasta/$(basename "$arquivo")"
done
