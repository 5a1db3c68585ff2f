"""The desktop's share of an idle program: the program's CPU together with its compositor's, on X11 (Xvfb
and openbox, the table's own display), on sway and on GNOME Shell, both headless with software rendering,
with the program on the no-connection screen and on the PDV web. Without a GPU every frame the program
sends is composited by the CPU, so a screen that repaints costs the compositor more than the program."""

import sys
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))

from sessao_gnome import SessaoGnome, gnome_disponivel  # noqa: E402
from sessao_wayland import SessaoSway  # noqa: E402
from sujeitos import SujeitoPiso, SujeitoPrograma  # noqa: E402

LINHAS_ESCRITORIOS = [
    ("cpu_computador_x11", "CPU sem conexão, programa + X11 (Xvfb, openbox)", "% núcleo", "< 1 %"),
    ("cpu_computador_sway", "CPU sem conexão, programa + sway", "% núcleo", ""),
    ("cpu_computador_gnome", "CPU sem conexão, programa + GNOME Shell", "% núcleo", "< 1 %"),
    ("cpu_pdv_x11", "CPU no PDV web, programa + X11 (Xvfb, openbox)", "% núcleo", ""),
    ("cpu_pdv_sway", "CPU no PDV web, programa + sway", "% núcleo", ""),
    ("cpu_pdv_gnome", "CPU no PDV web, programa + GNOME Shell", "% núcleo", ""),
]


def compositores(tela):
    """The compositor's processes of a display: Xvfb and the window manager, sway, or the shell."""
    if hasattr(tela, "pids"):
        return tela.pids()
    if hasattr(tela, "xvfb"):
        return [p.pid for p in (tela.xvfb, tela.openbox) if p is not None]
    return [tela.sway.pid]


def escritorios():
    """(row suffix, a started-on-demand session) of the Wayland desktops this machine has."""
    achados = [("sway", SessaoSway)]
    if gnome_disponivel():
        achados.append(("gnome", SessaoGnome))
    else:
        print("GNOME Shell ausente (pacotes gnome-shell e gnome-shell-extension-appindicator; bench/medir.sh"
              " os instala): linhas do GNOME omitidas.")
    return achados


def medir_escritorios(bancada, opcoes):
    """The program and the floor, each on the no-connection screen and then on the PDV web, once per
    desktop; the desktop's own idle cost is part of both, as it is of the figures a cashier's machine has."""
    for sufixo, sessao_de in escritorios():
        sessao = sessao_de().iniciar()
        sujeitos = [SujeitoPrograma(sessao, bancada.certificado, Path(opcoes.executavel).resolve(),
                                    dict(opcoes.env)),
                    SujeitoPiso(sessao, bancada.certificado, Path(opcoes.piso).resolve())]
        try:
            for sujeito in sujeitos:
                ocioso(bancada, sujeito, sessao, sufixo)
        finally:
            for sujeito in sujeitos:
                sujeito.limpar()
            sessao.parar()


def ocioso(bancada, sujeito, sessao, sufixo):
    servidor, fechada = bancada.servidor, bancada.fechada
    sondas = bancada.recusadas()
    execucao = sujeito.iniciar(fechada.origem(), sondas, servidor, pagina_inicial_propria=True)
    try:
        _, cpu, _ = bancada.parado(execucao, compositores(sessao))
    finally:
        execucao.parar()
    bancada.anotar(f"cpu_computador_{sufixo}", sujeito, cpu / 60 * 100)
    servidor.modo = "pdv"
    execucao = sujeito.iniciar(servidor.origem(), sondas, servidor)
    try:
        servidor.esperar_pedido("/pronto", "POST", 60, depois=execucao.t0)
        _, cpu, _ = bancada.parado(execucao, compositores(sessao))
    finally:
        execucao.parar()
    bancada.anotar(f"cpu_pdv_{sufixo}", sujeito, cpu / 60 * 100)
