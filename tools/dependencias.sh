#!/usr/bin/env bash
# Installs the Debian packages a task needs when they are missing:
# `tools/dependencias.sh executar|empacotar|testar|medir`.
set -euo pipefail

construir=(build-essential cmake ninja-build pkg-config python3 openssl libgtest-dev
           libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev nlohmann-json3-dev zlib1g-dev
           libcurl4-openssl-dev libsodium-dev)
empacotar=(debhelper dpkg-dev fakeroot)
testar=(lintian appstream minisign curl
        clang libclang-rt-14-dev
        xvfb openbox xdotool wmctrl x11-utils desktop-file-utils imagemagick strace
        dbus-daemon python3-gi trayer x11-xserver-utils
        g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64)
medir=(chromium)  # the benchmark's browser app window; the tests run without it

case "${1:-}" in
    executar) pacotes=("${construir[@]}") ;;
    empacotar) pacotes=("${construir[@]}" "${empacotar[@]}") ;;
    testar) pacotes=("${construir[@]}" "${empacotar[@]}" "${testar[@]}") ;;
    medir) pacotes=("${construir[@]}" "${empacotar[@]}" "${testar[@]}" "${medir[@]}") ;;
    *) echo "uso: $0 executar|empacotar|testar|medir" >&2; exit 2 ;;
esac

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
