"""Measures the real program under Xvfb and prints figures (never fails on a time): start to window,
start to PDV web, command round trips through the bridge, and memory of the program and its web process.

    python3 bench/ponte.py [--executavel build/dev/src/zozoza-pdv] [--chamadas 2000]
"""

import argparse
import json
import os
import sys
import tempfile
import time
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))

from programa import Pastas, Programa  # noqa: E402
from servidores import PortaFechada, Resposta, ServidorHttps, gerar_certificado  # noqa: E402
from tela import Tela, esperar  # noqa: E402

# Runs `n` calls one after another in the PDV web's main frame, in batches of LOTE; returns each batch's
# mean per call in ms (the page's clock is coarse, so single calls cannot be timed).
LOTE = 50
SEQUENCIA = """
const medias = [];
for (let lote = 0; lote < %d; lote++) {
  const t0 = performance.now();
  for (let i = 0; i < %d; i++) {
    try { await window.zozoza.invocar(%s, %s); } catch (e) {}
  }
  medias.push((performance.now() - t0) / %d);
}
return medias;
"""


def resumo(nome, medias):
    medias = sorted(medias)
    p = lambda q: medias[min(len(medias) - 1, int(q * len(medias)))]  # noqa: E731
    print(f"{nome:<48} média {sum(medias) / len(medias):6.3f} ms/chamada"
          f"   lotes de {LOTE}: p50 {p(0.5):6.3f}  pior {medias[-1]:6.3f}")


def memoria_kib(pid):
    """Resident memory of a process and everything below it, in KiB, from /proc."""
    total, pendentes = 0, [pid]
    while pendentes:
        atual = pendentes.pop()
        try:
            status = Path(f"/proc/{atual}/status").read_text()
            total += int(next(l for l in status.splitlines() if l.startswith("VmRSS:")).split()[1])
            filhos = Path(f"/proc/{atual}/task/{atual}/children").read_text().split()
        except (OSError, StopIteration):
            continue
        pendentes += [int(f) for f in filhos]
    return total


def main():
    argumentos = argparse.ArgumentParser(description=__doc__)
    argumentos.add_argument("--executavel", default=str(RAIZ / "build/dev/src/zozoza-pdv"))
    argumentos.add_argument("--chamadas", type=int, default=2000)
    opcoes = argumentos.parse_args()
    os.environ["ZOZOZA_EXECUTAVEL"] = str(Path(opcoes.executavel).resolve())

    with tempfile.TemporaryDirectory(prefix="zozoza-bench-") as pasta:
        certificado, chave = gerar_certificado(pasta)
        tela = Tela().iniciar()
        fechada = PortaFechada()
        pdv = ServidorHttps(certificado, chave, {"/computador": Resposta(200, "<!doctype html><title>PDV</title>")})
        pastas = Pastas()
        try:
            configuracao = {"origem_pdv": pdv.origem(), "certificados": str(certificado),
                            "sondas_internet": [fechada.origem() + "/a", fechada.origem() + "/b"]}
            inicio = time.monotonic()
            programa = Programa(tela, pastas, configuracao).iniciar()
            programa.janela()
            janela = time.monotonic() - inicio
            esperar(lambda: programa.endereco() == pdv.origem() + "/computador", 30, 0.05, "o PDV web")
            no_pdv = time.monotonic() - inicio
            print(f"{'início até a janela':<48} {janela * 1000:8.0f} ms")
            print(f"{'início até o PDV web (página inicial antes)':<48} {no_pdv * 1000:8.0f} ms")

            n = opcoes.chamadas
            grande = {"x": "z" * 65536}
            casos = [("app_info", {}, "app_info"),
                     ("lembrado (recusado pela ACL)", {}, "lembrado"),
                     ("autostart_ligado (lê o arquivo do autostart)", {}, "autostart_ligado"),
                     ("app_info com 64 KiB de argumentos", grande, "app_info")]
            for nome, args, comando in casos:
                lotes = max(1, (n if args is not grande else n // 10) // LOTE)
                medias = programa.sonda(SEQUENCIA % (lotes, LOTE, json.dumps(comando), json.dumps(args), LOTE), 300)
                resumo(f"{nome} ×{lotes * LOTE}", medias)
            print(f"{'memória residente somada (programa e filhos)':<48} {memoria_kib(programa.pid) / 1024:8.1f} MiB")
            programa.parar()
        finally:
            pdv.parar()
            fechada.parar()
            pastas.limpar()
            tela.parar()


if __name__ == "__main__":
    main()
