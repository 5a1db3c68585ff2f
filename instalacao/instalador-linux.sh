#!/bin/sh
# Zozoza PDV's Linux update installer. tools/publicar.sh fills in the release below and appends its .deb
# after the last line; the program runs this file, verified, as the operator, with --passive.
#
# It hands the .deb to the package's privileged step through pkexec (polkit lets the operator at the seat
# run it without a password; the step checks the signature again with the key built into the installed
# package, and takes only zozoza-pdv above the installed version), then starts the program again, the new
# version or, when anything failed, the one still installed, so the terminal always gets its window back.
VERSAO='@VERSAO@'
ASSINATURA='@ASSINATURA@'
TAMANHO=@TAMANHO@

PROGRAMA=/usr/bin/zozoza-pdv
AJUDANTE=/usr/libexec/zozoza-pdv/instalar-atualizacao
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH

if [ "$#" -ne 1 ] || [ "$1" != --passive ]; then
    echo "uso: $0 --passive   (instala o Zozoza PDV $VERSAO; o próprio programa o inicia ao atualizar)" >&2
    exit 2
fi

# One line on standard error (the program's), and in the system log where there is one.
relatar() {
    echo "[updater] $1" >&2
    logger -t zozoza-pdv -- "$1" >/dev/null 2>&1 || true
}

pasta="$(cd "$(dirname "$0")" && pwd)"
antes="$(dpkg-query --showformat='${Version}' --show zozoza-pdv 2>/dev/null || true)"
motivo=""
if [ ! -x "$AJUDANTE" ]; then
    motivo="this terminal was not installed from the zozoza-pdv package ($AJUDANTE is missing); install zozoza-pdv $VERSAO by hand"
elif ! command -v pkexec >/dev/null 2>&1; then
    motivo="pkexec is missing; install the pkexec package"
else
    pacote="$pasta/zozoza-pdv_$VERSAO.deb"
    if ! tail -c "$TAMANHO" "$0" >"$pacote" 2>/dev/null; then
        motivo="the package cannot be written to $pasta"
    else
        # pkexec stays a child of this script: it refuses to serve a caller whose parent has gone.
        status=0
        erros="$(pkexec "$AJUDANTE" "$ASSINATURA" <"$pacote" 2>&1 >/dev/null)" || status=$?
        if [ "$status" -ne 0 ]; then
            motivo="$(printf '%s\n' "$erros" | sed -n '/./{p;q}')"
            [ -n "$motivo" ] || motivo="pkexec ended with status $status"
        fi
    fi
fi

if [ -z "$motivo" ]; then
    relatar "zozoza-pdv ${antes:-?} was updated to $VERSAO; starting the new version"
else
    relatar "the update to $VERSAO failed: $motivo; starting version ${antes:-?} again"
fi

# Started as the operator in the operator's own session and environment; it takes the single-instance
# lock that the old program gave up before starting this installer. After a failure it is told which
# release failed and why: it logs it and does not offer that release again for a while, so a page that
# installs whatever is offered does not restart this installer over and over.
if [ -x "$PROGRAMA" ]; then
    if [ -z "$motivo" ]; then
        setsid -f "$PROGRAMA" </dev/null
    else
        setsid -f "$PROGRAMA" --atualizacao-falhou "$VERSAO" "$motivo" </dev/null
    fi
fi
# The program made this folder for the installer alone.
case "$(basename "$pasta")" in
    zozoza-pdv-instalador-*) rm -rf "$pasta" ;;
esac
exit 0
