#!/usr/bin/env python3
"""Runs a Windows test program with COM ports that are pseudo-terminals: the Linux side of the COM tests.

For each port it links $WINEPREFIX/dosdevices/<com> to a pseudo-terminal, where Wine's serial driver opens
it, then runs the command, then removes the links. A --balanca port is held by the simulated scale
(tools/balanca_simulada.py, next weight on each ENQ); an --eco port by this script, which echoes every byte
back, answers DC2 (0x12) with a burst of --rajada bytes (0, 1, … 255, 0, …) and hangs up for good on
EOT (0x04), like a pulled adapter; a --surda port by nobody: it reads nothing, so writes to it stall once
the pseudo-terminal's buffer is full; a --quadro port by this script, which answers every byte with the
framing bits the port's termios holds now, of those a pseudo-terminal keeps ("PARODD CSTOPB CRTSCTS",
those set, then a line end: it forces CS8 and drops PARENB itself). The Windows side learns the names from
ZOZOZA_COM_BALANCA, ZOZOZA_COM_ECO, ZOZOZA_COM_SURDA and ZOZOZA_COM_QUADRO."""

import argparse
import os
import pathlib
import select
import subprocess
import sys
import termios
import threading
import tty

RAIZ = pathlib.Path(__file__).resolve().parents[2]
DC2, EOT = 0x12, 0x04


def prefixo():
    """The prefix tools/wine.sh uses, made first when it does not exist yet (dosdevices comes with it)."""
    caminho = pathlib.Path(os.environ.get("WINEPREFIX") or RAIZ / "build/windows/prefixo-wine")
    os.environ["WINEPREFIX"] = str(caminho)
    if not (caminho / "dosdevices").is_dir():
        subprocess.run([str(RAIZ / "tools/wine.sh"), "wineboot.exe", "--init"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        (caminho / "dosdevices").mkdir(parents=True, exist_ok=True)
    return caminho


def iniciar_servidor():
    """Starts the prefix's wineserver with its output discarded, unless one runs already (it then just
    exits). Wine's server opens the device itself and so takes the pseudo-terminal as its controlling
    terminal; the hang-up it sees when a test lets the port go makes it dump every object it holds, which
    must not land in the test's output, nor keep the output open after the test."""
    subprocess.run(["/usr/lib/wine/wineserver"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def ligar(prefixo_wine, com, dispositivo):
    link = prefixo_wine / "dosdevices" / com.lower()
    if link.is_symlink() or link.exists():
        link.unlink()
    link.symlink_to(dispositivo)
    return link


def servir_eco(mestre, escravo, rajada, fim):
    while not fim.is_set():
        prontos, _, _ = select.select([mestre], [], [], 0.05)
        if not prontos:
            continue
        try:
            dados = os.read(mestre, 4096)
        except OSError:
            return
        for byte in dados:
            if byte == EOT:
                # Both ends closed, as when the adapter is pulled: the device hangs up for good.
                os.close(mestre)
                os.close(escravo)
                return
            if byte == DC2:
                os.write(mestre, bytes(i % 256 for i in range(rajada)))
            else:
                os.write(mestre, bytes([byte]))


def servir_quadro(mestre, fim):
    bits = (("PARODD", termios.PARODD), ("CSTOPB", termios.CSTOPB), ("CRTSCTS", termios.CRTSCTS))
    while not fim.is_set():
        if not select.select([mestre], [], [], 0.05)[0]:
            continue
        try:
            dados = os.read(mestre, 4096)
        except OSError:
            continue  # no program has the port open: a hang-up until the next open
        # The master shares the port's settings: what Wine set through the DCB.
        cflag = termios.tcgetattr(mestre)[2]
        linha = " ".join(nome for nome, bit in bits if cflag & bit) + "\n"
        for _ in dados:
            os.write(mestre, linha.encode())


def main():
    a = argparse.ArgumentParser(description=__doc__)
    a.add_argument("--balanca", metavar="COM")
    a.add_argument("--eco", metavar="COM")
    a.add_argument("--surda", metavar="COM")
    a.add_argument("--quadro", metavar="COM")
    a.add_argument("--rajada", type=int, default=5000)
    a.add_argument("comando", nargs=argparse.REMAINDER)
    opcoes = a.parse_args()
    comando = opcoes.comando[1:] if opcoes.comando[:1] == ["--"] else opcoes.comando
    if not comando:
        a.error("falta o comando")

    prefixo_wine = prefixo()
    links, balanca, fim = [], None, threading.Event()
    try:
        if opcoes.balanca:
            balanca = subprocess.Popen(
                [sys.executable, str(RAIZ / "tools/balanca_simulada.py"), "--intervalo", "0",
                 "--pesos", "1250,I,-40,S,0"],
                stdout=subprocess.PIPE, text=True)
            caminho = balanca.stdout.readline().strip()
            if not caminho:
                sys.exit("a balança simulada não informou o seu terminal")
            links.append(ligar(prefixo_wine, opcoes.balanca, caminho))
            os.environ["ZOZOZA_COM_BALANCA"] = opcoes.balanca
        if opcoes.eco:
            mestre, escravo = os.openpty()
            # Raw before Wine opens it, and held open so the master works while no test has it.
            tty.setraw(escravo)
            threading.Thread(target=servir_eco, args=(mestre, escravo, opcoes.rajada, fim), daemon=True).start()
            links.append(ligar(prefixo_wine, opcoes.eco, os.ttyname(escravo)))
            os.environ["ZOZOZA_COM_ECO"] = opcoes.eco
        if opcoes.surda:
            mestre_surdo, escravo_surdo = os.openpty()
            tty.setraw(escravo_surdo)
            links.append(ligar(prefixo_wine, opcoes.surda, os.ttyname(escravo_surdo)))
            os.environ["ZOZOZA_COM_SURDA"] = opcoes.surda
        if opcoes.quadro:
            mestre_quadro, escravo_quadro = os.openpty()
            tty.setraw(escravo_quadro)
            threading.Thread(target=servir_quadro, args=(mestre_quadro, fim), daemon=True).start()
            links.append(ligar(prefixo_wine, opcoes.quadro, os.ttyname(escravo_quadro)))
            os.environ["ZOZOZA_COM_QUADRO"] = opcoes.quadro
        iniciar_servidor()
        return subprocess.run(comando, check=False).returncode
    finally:
        fim.set()
        for link in links:
            link.unlink(missing_ok=True)
        if balanca:
            balanca.terminate()
            balanca.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
