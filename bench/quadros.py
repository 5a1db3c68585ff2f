"""What one frame a second costs a headless desktop's compositor without a GPU, and whether it depends on how
much of the window changes: the floor (bench/piso.cpp, painting as the program does without a GPU) shows
pages that change nothing, one digit a second, the whole window a second, and the program's own start page
on its no-connection screen; each row gives the compositor's and the floor's CPU over the same window.

    python3 bench/quadros.py [--desktop gnome|sway] [--segundos 20] [--curto] [--piso build/dev/bench/zozoza-piso]

Prints figures only; build the floor first (bench/medir.sh does). --curto is one quick pass that only proves
it runs.
"""

import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))
sys.path.insert(0, str(RAIZ / "bench"))

from escritorios import compositores  # noqa: E402
from medidas import cpu_por_minuto  # noqa: E402
from sessao_gnome import SessaoGnome, gnome_disponivel  # noqa: E402
from sessao_wayland import SessaoSway  # noqa: E402
from sujeitos import SujeitoPiso, pagina_inicial  # noqa: E402
from tela import encerrar_grupo  # noqa: E402

# Nothing answers on port 9: the start page shows its no-connection screen and counts down.
FECHADA = "https://127.0.0.1:9"
PAGINAS = [
    ("parada", "nada muda", "<p>0</p>"),
    ("digito", "um dígito por segundo",
     "<p id=n>0</p><script>let i = 0; setInterval(() => { n.textContent = ++i % 10; }, 1000);</script>"),
    ("janela", "a janela inteira por segundo",
     "<script>let i = 0; setInterval(() => { document.body.style.background = ++i % 2 ? '#eee' : '#ddd'; },"
     " 1000);</script>"),
]


def escrever_paginas(pasta):
    """{name: folder} of the pages, the program's start page among them."""
    pastas = {}
    for nome, _, corpo in PAGINAS:
        pastas[nome] = pasta / nome
        pastas[nome].mkdir()
        (pastas[nome] / "index.html").write_text(
            f'<!doctype html><html lang="pt-BR"><head><meta charset="utf-8"></head><body>{corpo}</body></html>',
            encoding="utf-8")
    pastas["inicio"] = pasta / "inicio"
    pagina_inicial(pastas["inicio"], FECHADA + "/computador", [FECHADA + "/generate_204", FECHADA + "/cdn-cgi/trace"])
    return pastas


def medir(sessao, piso, pasta, opcoes):
    """(compositor %, floor %) of a core while the floor shows the page in `pasta`."""
    sujeito = SujeitoPiso(sessao, None, piso, sem_composicao=True)
    processo = subprocess.Popen([str(piso), "--sem-composicao", "--pasta", str(pasta), FECHADA + "/computador"],
                                env=sujeito.env(), cwd=sujeito.pastas.base, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(opcoes.assentar)  # the page loaded and its first frames shown
        cpu, _ = cpu_por_minuto({"compositor": compositores(sessao), "piso": [processo.pid]}, opcoes.segundos)
    finally:
        encerrar_grupo(processo)
        sujeito.limpar()
    return cpu["compositor"] / 60 * 100, cpu["piso"] / 60 * 100


def main():
    argumentos = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    argumentos.add_argument("--desktop", choices=["gnome", "sway"], default="gnome")
    argumentos.add_argument("--segundos", type=float, default=20.0, help="the measured window of each row")
    argumentos.add_argument("--assentar", type=float, default=6.0, help="seconds before the window")
    argumentos.add_argument("--curto", action="store_true", help="one quick pass, only to prove that it runs")
    argumentos.add_argument("--piso", default=str(RAIZ / "build/dev/bench/zozoza-piso"))
    opcoes = argumentos.parse_args()
    if opcoes.curto:
        opcoes.segundos, opcoes.assentar = 1.0, 1.0
    if opcoes.desktop == "gnome" and not gnome_disponivel():
        sys.exit("quadros: falta o gnome-shell (tools/dependencias.sh medir)")
    piso = Path(opcoes.piso).resolve()
    rotulos = {nome: rotulo for nome, rotulo, _ in PAGINAS} | {"inicio": "página inicial, sem conexão"}
    with tempfile.TemporaryDirectory(prefix="zozoza-quadros-") as pasta:
        pastas = escrever_paginas(Path(pasta))
        sessao = (SessaoGnome() if opcoes.desktop == "gnome" else SessaoSway()).iniciar()
        try:
            time.sleep(opcoes.assentar)  # the shell's own start settles first
            sozinho, _ = cpu_por_minuto({"compositor": compositores(sessao)}, opcoes.segundos)
            print(f"\n{'página (piso sem composição)':<36}{'compositor':>12}{'piso':>10}   % de um núcleo")
            print(f"{'sem janela':<36}{sozinho['compositor'] / 60 * 100:>12.2f}{'—':>10}")
            for nome in ["parada", "digito", "janela", "inicio"]:
                compositor, proprio = medir(sessao, piso, pastas[nome], opcoes)
                print(f"{rotulos[nome]:<36}{compositor:>12.2f}{proprio:>10.2f}")
        finally:
            sessao.parar()
    print(f"\n{opcoes.desktop}, sem tela (headless), renderização por software; CPU nos {opcoes.segundos:.0f} s"
          f" após {opcoes.assentar:.0f} s de cada página.")
    if opcoes.curto:
        print("Modo curto: uma passada só para provar que roda; estes números não medem nada.")


if __name__ == "__main__":
    main()
