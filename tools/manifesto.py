#!/usr/bin/env python3
"""The update manifest latest.json that tools/publicar.sh writes and reads (the program reads it in
src/nucleo/atualizacao/manifesto.cpp):

    tools/manifesto.py escrever VERSÃO URL ARQUIVO.minisig CHANGELOG   the manifest, on standard output
    tools/manifesto.py versao latest.json                              the version a manifest offers

`notes` is the changelog's first entry as one line; the installer's signature is its whole .minisig file
in Base64. Standard library only."""

import base64
import datetime
import json
import subprocess
import sys


def notas(changelog):
    """The first entry's changes, bullets and blank lines left out, as one line."""
    mudancas = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", "Changes"], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    return " ".join(linha.strip().lstrip("*").strip() for linha in mudancas
                    if linha.strip() not in ("", ".") and not linha.strip().startswith("zozoza-pdv ("))


def escrever(versao, url, assinatura, changelog):
    with open(assinatura, "rb") as arquivo:
        assinada = base64.b64encode(arquivo.read()).decode()
    manifesto = {"version": versao, "notes": notas(changelog),
                 "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
                 "platforms": {"linux-x86_64": {"url": url, "signature": assinada}}}
    json.dump(manifesto, sys.stdout, ensure_ascii=False, indent=2)
    print()


def versao(arquivo):
    try:
        with open(arquivo, encoding="utf-8") as texto:
            print(json.load(texto)["version"])
    except (OSError, ValueError, KeyError, TypeError) as erro:
        sys.exit(f"manifesto: {arquivo}: {erro!r}")


def main(argumentos):
    comandos = {"escrever": (escrever, 4), "versao": (versao, 1)}
    if not argumentos or argumentos[0] not in comandos or len(argumentos) - 1 != comandos[argumentos[0]][1]:
        print("uso:\n" + __doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    comando, _ = comandos[argumentos[0]]
    comando(*argumentos[1:])


if __name__ == "__main__":
    main(sys.argv[1:])
