"""Where a start's time goes: one start of the program, the floor or Chromium under `strace -f`, after one
untraced start that warms the profile, printed as a per-process timeline of milestones (process start, X
connection, Mesa/llvmpipe loaded, fonts, the PDV web's connections) beside the server's requests, in ms from
the start. strace slows every traced call, so the instants are later than in bench/medir.sh; their order and
the gaps between them are what it is for.

    python3 bench/perfil.py programa|piso|piso-sem-composicao|chromium [--nucleos 8-11]
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time
from collections import defaultdict
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))
sys.path.insert(0, str(RAIZ / "bench"))

from comparar import Servidor, nucleos  # noqa: E402
from servidores import PortaFechada, gerar_certificado  # noqa: E402
from sujeitos import SujeitoChromium, SujeitoPiso, SujeitoPrograma  # noqa: E402
from tela import Tela  # noqa: E402

CHAMADAS = "execve,clone,clone3,vfork,openat,connect"
MARCOS = [  # (pattern over an openat/connect/execve line, label); each label once per process
    (r'execve\("[^"]*/([^"/]+)"', "começa: {0}"),
    (r"X11-unix", "conecta ao X"),
    (r"libEGL_mesa|libGLX_mesa", "abre o EGL/GLX do Mesa"),
    (r"swrast_dri\.so|libgallium", "carrega o llvmpipe (swrast + LLVM)"),
    (r"mesa_shader_cache", "usa o cache de shaders do Mesa"),
    (r"cookies\.sqlite|/Cookies", "abre os cookies"),
    (r"lembrado\.json", "lê lembrado.json"),
    (r"\.(ttf|otf|pfb)\"", "abre a 1ª fonte"),
]


def envoltorio(pasta, real, nome, saida, ativo):
    """A script named like the program that runs it under strace once `ativo` exists."""
    caminho = Path(pasta) / "bin" / nome
    caminho.parent.mkdir(exist_ok=True)
    caminho.write_text(f'#!/bin/sh\n[ -e {ativo} ] || exec {real} "$@"\n'
                       f'exec strace -f --seccomp-bpf -ttt -o {saida} -e trace={CHAMADAS} {real} "$@"\n')
    caminho.chmod(0o755)
    return caminho


def linha_do_tempo(arquivo, porta):
    """{pid: [(instant, label)]} of each process (thread group) in an `strace -f -ttt` file."""
    grupo, nomes, marcos = {}, {}, defaultdict(list)
    vistos = defaultdict(set)
    for linha in Path(arquivo).read_text(errors="replace").splitlines():
        m = re.match(r"(\d+) +(\d+\.\d+) (.*)", linha)
        if not m:
            continue
        tid, instante, resto = int(m[1]), float(m[2]), m[3]
        lider = grupo.setdefault(tid, tid)
        filho = re.search(r"(?:parent_tid=\[|= )(\d+)\)?$", resto) if resto.startswith(("clone", "vfork", "<... clone")) else None
        if filho:
            grupo[int(filho[1])] = lider if "CLONE_THREAD" in resto else int(filho[1])
        if f"htons({porta})" in resto and "servidor" not in vistos[lider]:
            marcos[lider].append((instante, "conecta ao servidor do PDV web"))
            vistos[lider].add("servidor")
        for padrao, rotulo in MARCOS:
            achado = re.search(padrao, resto)
            if achado and "= -1" not in resto and (rotulo not in vistos[lider] or rotulo.startswith("começa")):
                texto = rotulo.format(*achado.groups())
                if texto.startswith("começa"):
                    nomes[lider] = texto.split(": ")[1]
                marcos[lider].append((instante, texto))
                vistos[lider].add(rotulo)
    return {pid: (nomes.get(pid, "?"), lista) for pid, lista in marcos.items()}


def main():
    argumentos = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    argumentos.add_argument("sujeito", choices=["programa", "piso", "piso-sem-composicao", "chromium"])
    argumentos.add_argument("--executavel", default=str(RAIZ / "build/dev/src/zozoza-pdv"))
    argumentos.add_argument("--piso", default=str(RAIZ / "build/dev/bench/zozoza-piso"))
    argumentos.add_argument("--nucleos", type=nucleos)
    opcoes = argumentos.parse_args()
    if opcoes.nucleos:
        os.sched_setaffinity(0, opcoes.nucleos)
    if not shutil.which("strace"):
        sys.exit("perfil: falta o strace (apt-get install strace)")
    with tempfile.TemporaryDirectory(prefix="zozoza-perfil-") as pasta:
        certificado, chave = gerar_certificado(pasta)
        tela, fechada = Tela().iniciar(), PortaFechada()
        servidor = Servidor(certificado, chave)
        saida, ativo = Path(pasta) / "strace.txt", Path(pasta) / "tracar"
        if opcoes.sujeito == "programa":
            real = Path(opcoes.executavel).resolve()
            sujeito = SujeitoPrograma(tela, certificado, envoltorio(pasta, real, real.name, saida, ativo))
        elif opcoes.sujeito.startswith("piso"):
            real = Path(opcoes.piso).resolve()
            sujeito = SujeitoPiso(tela, certificado, envoltorio(pasta, real, real.name, saida, ativo),
                                  sem_composicao=opcoes.sujeito == "piso-sem-composicao")
        else:
            envoltorio(pasta, shutil.which("chromium"), "chromium", saida, ativo)
            os.environ["PATH"] = f"{Path(pasta) / 'bin'}{os.pathsep}{os.environ['PATH']}"
            sujeito = SujeitoChromium(tela, certificado)
        servidor.modo = "pdv" if sujeito.tem_ponte else "chromium"
        try:
            for tracar in (False, True):
                if tracar:
                    ativo.touch()
                marca = time.monotonic()
                execucao = sujeito.iniciar(servidor.origem(), [fechada.origem() + "/generate_204"] * 2, servidor)
                try:
                    servidor.esperar_pedido("/pronto", "POST", 120, depois=marca)
                    time.sleep(0.5)
                finally:
                    execucao.parar()
            relogio = time.time() - time.monotonic()  # strace's clock is the wall clock
            imprimir(linha_do_tempo(saida, servidor.porta), servidor, execucao.t0 + relogio, marca, relogio)
        finally:
            sujeito.limpar()
            servidor.parar()
            fechada.parar()
            tela.parar()


def imprimir(processos, servidor, t0, marca, relogio):
    ms = lambda t: (t - t0) * 1000  # noqa: E731
    for pid, (nome, marcos) in sorted(processos.items(), key=lambda item: item[1][1][0][0]):
        if nome in ("?", "dbus-launch") or len(marcos) < 2:
            continue
        print(f"{nome} ({pid})")
        for instante, rotulo in marcos:
            print(f"  {ms(instante):8.0f} ms  {rotulo}")
    print("servidor")
    for pedido in servidor.pedidos:
        if pedido.quando >= marca:
            aceita = next((v for k, v in pedido.cabecalhos.items() if k.lower() == "accept"), "")
            tipo = "navegação" if "text/html" in aceita else "sonda ou fetch"
            print(f"  {ms(pedido.quando + relogio):8.0f} ms  {pedido.metodo} {pedido.caminho} ({tipo})")


if __name__ == "__main__":
    main()
