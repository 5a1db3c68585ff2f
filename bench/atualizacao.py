"""Measures the self-update's download and verification of a large installer from a loopback HTTPS host
and prints figures (never fails on a time): the real program, from the PDV web's `instalar_atualizacao`
to the installer's start, beside the same download by `curl` alone and the verification by `minisign -V`
alone, and their sum (the target: the program hashes while it downloads, so it should be no slower than
the two one after the other). Peak memory is each process's own high-water resident size (VmHWM, read
every 2 ms until it ends; wait4's figure would include the forking Python's memory); the program's growth
is that peak less its resident size just before the call (the target: under 16 MiB, whatever the size).

    python3 bench/atualizacao.py [--executavel build/dev/src/zozoza-pdv] [--mib 100] [--vezes 3]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))

from atualizacoes import Arquivo, HostAtualizacao, Minisign  # noqa: E402
from programa import Pastas, Programa  # noqa: E402
from servidores import PortaFechada, Resposta, ServidorHttps, gerar_certificado  # noqa: E402
from tela import Tela, esperar  # noqa: E402

CAMINHO = "/versoes/zozoza-pdv-9.0.0.run"


class Pico(threading.Thread):
    """Follows a process's VmHWM until the process is gone; `kib` is the last (largest) value read."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.kib = pid, 0
        self.start()

    def run(self):
        while True:
            try:
                self.kib = max(self.kib, vm(self.pid, "VmHWM"))
            except (OSError, StopIteration):
                return  # gone, or a zombie without memory
            time.sleep(0.002)


def medir(comando):
    """Runs `comando`; returns (seconds, peak resident KiB)."""
    inicio = time.monotonic()
    processo = subprocess.Popen(comando, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
    pico = Pico(processo.pid)
    if processo.wait() != 0:
        raise RuntimeError(f"{comando[0]} terminou com {processo.returncode}")
    duracao = time.monotonic() - inicio
    pico.join()
    return duracao, pico.kib


def vm(pid, campo):
    linhas = Path(f"/proc/{pid}/status").read_text().splitlines()
    return int(next(l for l in linhas if l.startswith(campo + ":")).split()[1])


class ProgramaBench(Programa):
    def __init__(self, *args, tmp, **kwargs):
        super().__init__(*args, **kwargs)
        self.tmp = tmp

    def _env(self):
        return {**super()._env(), "TMPDIR": str(self.tmp)}


def medir_programa(tela, certificado, pdv, host, chave_publica, pasta, marca):
    """One start of the program with the update pending: (seconds to the installer's start, peak KiB,
    resident KiB just before the call)."""
    pastas = Pastas()
    tmp = Path(tempfile.mkdtemp(dir=pasta))
    fechada = PortaFechada()
    try:
        configuracao = {"origem_pdv": pdv.origem(), "certificados": str(certificado), "painel": fechada.origem(),
                        "sondas_internet": [fechada.origem() + "/a", fechada.origem() + "/b"],
                        "host_atualizacao": host.host, "chave_publica": chave_publica}
        programa = ProgramaBench(tela, pastas, configuracao, tmp=tmp).iniciar()
        programa.janela()
        esperar(lambda: programa.endereco() == pdv.origem() + "/computador", 30, 0.05, "o PDV web")
        esperar(lambda: programa.invocar("atualizacao_pendente")[1], 30, 0.05, "a versão pendente")
        antes = vm(programa.pid, "VmRSS")
        marca.unlink(missing_ok=True)
        pico = Pico(programa.pid)
        inicio = time.time()
        programa.sonda("window.zozoza.invocar('instalar_atualizacao', {}); return null", 5)
        if programa.esperar_fim(120) != 0:
            raise RuntimeError(f"o programa terminou com {programa.processo.returncode}: {programa.stderr()}")
        comecou = float(esperar(lambda: marca.is_file() and marca.read_text().strip(), 30, 0.05, "o instalador"))
        pico.join()
        return comecou - inicio, pico.kib, antes
    finally:
        fechada.parar()
        pastas.limpar()


def main():
    argumentos = argparse.ArgumentParser(description=__doc__)
    argumentos.add_argument("--executavel", default=str(RAIZ / "build/dev/src/zozoza-pdv"))
    argumentos.add_argument("--mib", type=int, default=100)
    argumentos.add_argument("--vezes", type=int, default=3)
    opcoes = argumentos.parse_args()
    os.environ["ZOZOZA_EXECUTAVEL"] = str(Path(opcoes.executavel).resolve())

    with tempfile.TemporaryDirectory(prefix="zozoza-bench-atualizacao-") as nome:
        pasta = Path(nome)
        certificado, chave = gerar_certificado(pasta)
        minisign = Minisign(pasta)
        publica = minisign.gerar("release")
        marca = pasta / "comecou"
        script = f"#!/bin/sh\ndate +%s.%N > '{marca}'\nexit 0\n".encode()
        instalador = pasta / "instalador"
        with open(instalador, "wb") as f:
            f.write(script)
            f.write(os.urandom(opcoes.mib * 1024 * 1024 - len(script)))
        dados = instalador.read_bytes()
        assinatura = minisign.assinar("release", instalador, "zozoza-pdv 9.0.0 linux-x86_64")
        host = HostAtualizacao(certificado, chave)
        host.publicar("9.0.0", {"linux-x86_64": (host.url(CAMINHO), assinatura)})
        host.arquivos[CAMINHO] = Arquivo(dados, pedaco=1024 * 1024)
        tela = Tela().iniciar()
        pdv = ServidorHttps(certificado, chave, {"/computador": Resposta(200, "<!doctype html><title>PDV</title>")})
        try:
            print(f"instalador de {opcoes.mib} MiB, {opcoes.vezes} vezes cada; mediana (melhor)")
            saida = pasta / "baixado"
            linhas = {
                "curl sozinho (baixar para um arquivo)": [
                    medir(["curl", "-sS", "--fail", "--cacert", str(certificado), "-o", str(saida), host.url(CAMINHO)])
                    for _ in range(opcoes.vezes)],
                "minisign -V sozinho (verificar)": [
                    medir(["minisign", "-Vq", "-p", str(pasta / "release.pub"), "-m", str(instalador)])
                    for _ in range(opcoes.vezes)],
            }
            programa = [medir_programa(tela, certificado, pdv, host, publica, pasta, marca) for _ in range(opcoes.vezes)]
            linhas["programa: baixar, verificar, gravar e iniciar"] = [(s, pico) for s, pico, _ in programa]
            # Without a stated length no progress event goes to the page: what the events cost.
            host.arquivos[CAMINHO] = Arquivo(dados, pedaco=1024 * 1024, com_tamanho=False)
            sem_eventos = [medir_programa(tela, certificado, pdv, host, publica, pasta, marca)
                           for _ in range(opcoes.vezes)]
            linhas["programa, sem Content-Length (sem progresso)"] = [(s, pico) for s, pico, _ in sem_eventos]
            for nome_linha, medidas in linhas.items():
                tempos = [s for s, _ in medidas]
                picos = [p for _, p in medidas]
                print(f"{nome_linha:<48} {statistics.median(tempos) * 1000:8.0f} ms ({min(tempos) * 1000:.0f})"
                      f"   pico {statistics.median(picos) / 1024:7.1f} MiB")
            antes = statistics.median(a for _, _, a in programa)
            print(f"{'programa: residente logo antes da chamada':<48} {antes / 1024:8.1f} MiB")
            # The targets: no slower than curl then minisign -V in sequence (hashing overlaps the
            # transfer), and a flat memory during the download.
            sequencia = sum(statistics.median(s for s, _ in linhas[n]) for n in list(linhas)[:2])
            print(f"{'alvo: curl + minisign -V em sequência':<48} {sequencia * 1000:8.0f} ms")
            crescimento = statistics.median(pico - a for _, pico, a in programa)
            print(f"{'programa: crescimento do pico no download':<48} {crescimento / 1024:8.1f} MiB   (alvo: < 16 MiB)")
        finally:
            pdv.parar()
            host.parar()
            tela.parar()


if __name__ == "__main__":
    main()
