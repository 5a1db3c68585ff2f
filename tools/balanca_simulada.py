#!/usr/bin/env python3
"""A weighing scale on a pseudo-terminal, speaking Toledo Prix "protocol B" at 9600 8N1.

Prints the device path on the first line of its output, then answers every ENQ (0x05) with STX, five ASCII
digits of the weight in grams and ETX; IIIII while unstable, NNNNN for a negative weight, SSSSS for an
overload. Options give the weight sequence, a burst of bytes, and a hang-up after a delay (an unplug)."""

import argparse
import os
import select
import signal
import sys
import time
import tty

ENQ, STX, ETX = 0x05, 0x02, 0x03
MAXIMO = 99999  # five digits of grams


def quadro(peso):
    """The scale's answer for one entry of the sequence: a weight in grams, "I" (unstable) or "S" (overload)."""
    if peso == "I":
        corpo = "IIIII"
    elif peso == "S" or int(peso) > MAXIMO:
        corpo = "SSSSS"
    elif int(peso) < 0:
        corpo = "NNNNN"
    else:
        corpo = f"{int(peso):05d}"
    return bytes([STX]) + corpo.encode("ascii") + bytes([ETX])


def sequencia(texto):
    pesos = [p.strip().upper() for p in texto.split(",") if p.strip()]
    for p in pesos:
        if p not in ("I", "S"):
            try:
                int(p)
            except ValueError:
                raise argparse.ArgumentTypeError(f"peso inválido: {p!r} (gramas, I ou S)")
    if not pesos:
        raise argparse.ArgumentTypeError("a sequência de pesos está vazia")
    return pesos


def argumentos():
    a = argparse.ArgumentParser(description=__doc__)
    a.add_argument("--pesos", type=sequencia, default=sequencia("0,I,1250,1250,I,-40,3075,S"),
                   help="sequência de pesos em gramas, I (instável) ou S (sobrecarga); padrão: %(default)s")
    a.add_argument("--intervalo", type=float, default=2.0,
                   help="segundos em cada peso da sequência, em ciclo; 0: avança a cada pedido")
    a.add_argument("--rajada", type=int, default=0, metavar="N",
                   help="envia N bytes (0, 1, 2, … 255, 0, …) de uma vez, --atraso-rajada segundos após o início")
    a.add_argument("--atraso-rajada", type=float, default=1.0)
    a.add_argument("--desligar-apos", type=float, default=None, metavar="S",
                   help="desliga (fecha o terminal) S segundos após o início, como um cabo puxado")
    return a.parse_args()


def main():
    opcoes = argumentos()
    mestre, escravo = os.openpty()
    # Raw from the start: no echo and no line editing before the program sets its own mode. The slave
    # stays open here so the master keeps working while nobody else has the device open.
    tty.setraw(escravo)
    print(os.ttyname(escravo), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    inicio = time.monotonic()
    pedidos = 0
    rajada_pendente = opcoes.rajada > 0
    while True:
        agora = time.monotonic() - inicio
        if opcoes.desligar_apos is not None and agora >= opcoes.desligar_apos:
            os.close(mestre)
            os.close(escravo)
            print("desligada", flush=True)
            return
        if rajada_pendente and agora >= opcoes.atraso_rajada:
            os.write(mestre, bytes(i % 256 for i in range(opcoes.rajada)))
            rajada_pendente = False
        prontos, _, _ = select.select([mestre], [], [], 0.02)
        if not prontos:
            continue
        for byte in os.read(mestre, 256):
            if byte != ENQ:
                continue
            if opcoes.intervalo > 0:
                indice = int(agora / opcoes.intervalo) % len(opcoes.pesos)
            else:
                indice = pedidos % len(opcoes.pesos)
            pedidos += 1
            os.write(mestre, quadro(opcoes.pesos[indice]))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
