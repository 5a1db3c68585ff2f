#!/usr/bin/env bash
# Installs the Debian packages a task needs when they are missing:
# `tools/dependencias.sh executar|empacotar|publicar|testar|medir`.
# `tools/dependencias.sh fonte-libsodium DESTINO` unpacks Debian's libsodium source package (the version
# the Linux build links) into DESTINO, for the Windows cross build.
set -euo pipefail

construir=(build-essential cmake ninja-build pkg-config python3 openssl libgtest-dev
           libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev nlohmann-json3-dev zlib1g-dev
           libcurl4-openssl-dev libsodium-dev)
empacotar=(debhelper dpkg-dev fakeroot)
publicar=(minisign)
testar=(lintian appstream minisign curl
        clang libclang-rt-14-dev
        xvfb openbox xdotool wmctrl x11-utils desktop-file-utils imagemagick strace
        dbus-daemon python3-gi trayer x11-xserver-utils
        sway wtype polkitd pkexec dbus-bin
        g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
        debian-archive-keyring autoconf automake libtool  # these four: libsodium's source, cross-built
        systemd)  # its autostart generator reads the start-at-logon entry in the tests
medir=(chromium  # the benchmark's browser app window; the tests run without it
       gnome-shell gnome-shell-extension-appindicator)  # the compositor rows on GNOME, headless

# Debian has no libsodium for MinGW-w64, so the Windows build cross-builds its source package. The deb-src
# entries live in a folder of apt settings, lists and cache of its own, named on apt's command line: the
# system's sources, lists and cache are left untouched, and apt checks the archive's signature and every
# file's hash as usual.
fonte_libsodium() {
    local destino="$1" versao codinome
    # The source version of the libsodium the Linux build links, when it is installed. `apt` is global: the
    # exit trap removes it.
    versao="$(dpkg-query -W -f='${source:Version}' libsodium-dev 2>/dev/null || true)"
    codinome="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    mkdir -p "$(dirname "$destino")"
    apt="$(mktemp -d "$(dirname "$destino")/apt-XXXXXX")"
    trap 'rm -rf "$apt"' EXIT
    mkdir -p "$apt/listas/partial" "$apt/cache/archives/partial" "$apt/fonte"
    local chaves=/usr/share/keyrings/debian-archive-keyring.gpg
    printf 'deb-src [signed-by=%s] %s\n' \
        "$chaves" "http://deb.debian.org/debian $codinome main" \
        "$chaves" "http://deb.debian.org/debian $codinome-updates main" \
        "$chaves" "http://deb.debian.org/debian-security $codinome-security main" >"$apt/fontes.list"
    # The download lands in a folder of ours, which apt's unprivileged download user could not write to.
    local opcoes=(-q -o "Dir::Etc::SourceList=$apt/fontes.list" -o Dir::Etc::SourceParts=/dev/null
                  -o "Dir::State::Lists=$apt/listas" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
    echo "Baixando o pacote-fonte libsodium${versao:+ $versao} do Debian" \
         "(deb-src em $apt; as fontes do sistema ficam como estão)" >&2
    apt-get "${opcoes[@]}" update >/dev/null
    if ! (cd "$apt/fonte" && apt-get "${opcoes[@]}" source "libsodium${versao:+=$versao}" >/dev/null); then
        # A machine not yet upgraded may hold a version the archive has since replaced.
        [ -n "$versao" ] || exit 1
        echo "libsodium $versao não está mais no arquivo do Debian; usando a versão atual" >&2
        (cd "$apt/fonte" && apt-get "${opcoes[@]}" source libsodium >/dev/null)
    fi
    rm -rf "$destino"
    mv "$apt"/fonte/libsodium-*/ "$destino"
}

case "${1:-}" in
    fonte-libsodium)
        [ $# -eq 2 ] || { echo "uso: $0 fonte-libsodium DESTINO" >&2; exit 2; }
        fonte_libsodium "$2"
        exit 0 ;;
    executar) pacotes=("${construir[@]}") ;;
    empacotar) pacotes=("${construir[@]}" "${empacotar[@]}") ;;
    publicar) pacotes=("${construir[@]}" "${empacotar[@]}" "${publicar[@]}") ;;
    testar) pacotes=("${construir[@]}" "${empacotar[@]}" "${publicar[@]}" "${testar[@]}") ;;
    medir) pacotes=("${construir[@]}" "${empacotar[@]}" "${publicar[@]}" "${testar[@]}" "${medir[@]}") ;;
    *) echo "uso: $0 executar|empacotar|publicar|testar|medir | fonte-libsodium DESTINO" >&2; exit 2 ;;
esac
# npm installs the TypeScript checker of sdk/. A Node.js from elsewhere that already brings npm is kept;
# only where there is none do Debian's packages come in.
if [ "$1" = testar ] || [ "$1" = medir ]; then
    command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || pacotes+=(nodejs npm)
fi

faltando=()
for p in "${pacotes[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltando+=("$p")
done
[ ${#faltando[@]} -eq 0 ] && exit 0

echo "Instalando pacotes do Debian: ${faltando[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${faltando[@]}"
elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${faltando[@]}"
else
    echo "Faltam pacotes. Instale-os como root e rode de novo:" >&2
    echo "  apt-get install -y ${faltando[*]}" >&2
    exit 1
fi
