"""A private X display (Xvfb) with a real window manager (openbox), and the window queries the tests use."""

import os
import re
import signal
import subprocess
import time

LARGURA_TELA = 1600
ALTURA_TELA = 1000


class TempoEsgotado(AssertionError):
    pass


class Desistir(AssertionError):
    """Raised inside a polled condition when waiting longer is pointless (the program has died)."""


def esperar(condicao, tempo=15.0, passo=0.1, descricao="a condição"):
    """Polls `condicao` until it returns something truthy and returns that; fails after `tempo` seconds.

    An exception inside the condition counts as "not yet": the thing polled is often still starting."""
    limite = time.monotonic() + tempo
    ultimo = None
    while True:
        try:
            valor = condicao()
            if valor:
                return valor
            ultimo = valor
        except Desistir:
            raise
        except Exception as erro:  # noqa: BLE001 - any failure means "not ready yet"
            ultimo = erro
        if time.monotonic() >= limite:
            raise TempoEsgotado(f"esperou {tempo:.0f} s por {descricao}; último resultado: {ultimo!r}")
        time.sleep(passo)


def encerrar_grupo(processo, tempo=5.0):
    """Ends a process started with start_new_session=True together with everything it started."""
    if processo is None:
        return
    for sinal in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(processo.pid, sinal)
        except ProcessLookupError:
            pass
        try:
            processo.wait(timeout=tempo)
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(processo.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def iniciar_barramento():
    """A session bus of its own: the dbus-daemon process and its address."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    endereco = daemon.stdout.readline().strip()
    if not endereco:
        encerrar_grupo(daemon)
        raise RuntimeError("o dbus-daemon não deu seu endereço")
    return daemon, endereco


class Tela:
    """Xvfb on a free display number plus openbox, and the session bus a desktop has beside them (without
    one, GLib would autolaunch a bus that outlives the program); `env` holds DISPLAY and the bus's address
    for programs started on it."""

    def __init__(self, largura=LARGURA_TELA, altura=ALTURA_TELA):
        self.largura, self.altura = largura, altura
        self.xvfb = self.openbox = self.barramento = None
        self.env = {}

    def iniciar(self):
        leitura, escrita = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(escrita), "-screen", "0", f"{self.largura}x{self.altura}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(escrita,), start_new_session=True,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(escrita)
            escrita = None
            numero = self._ler_numero(leitura)
        finally:
            os.close(leitura)
            if escrita is not None:
                os.close(escrita)
        self.barramento, endereco = iniciar_barramento()
        # No system bus for what runs on this display (see programa.py): the release tests start one
        # for a while, and a program that met it would end when it goes.
        self.env = {"DISPLAY": f":{numero}", "DBUS_SESSION_BUS_ADDRESS": endereco, "DBUS_SYSTEM_BUS_ADDRESS": "disabled:"}
        self.openbox = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self._env_ferramentas(), start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        esperar(lambda: "window id" in self.xprop_raiz("_NET_SUPPORTING_WM_CHECK"), 15,
                descricao="o openbox assumir a tela")
        return self

    def _ler_numero(self, leitura):
        dados = b""
        limite = time.monotonic() + 20
        while not dados.endswith(b"\n"):
            if time.monotonic() > limite or self.xvfb.poll() is not None:
                raise RuntimeError("o Xvfb não informou o número da tela")
            pedaco = os.read(leitura, 64)
            if not pedaco:
                raise RuntimeError("o Xvfb terminou antes de informar o número da tela")
            dados += pedaco
        return int(dados.strip())

    def parar(self):
        encerrar_grupo(self.openbox)
        encerrar_grupo(self.xvfb)
        encerrar_grupo(self.barramento)
        if self.barramento is not None:
            self.barramento.stdout.close()

    def _env_ferramentas(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
                **self.env}

    def rodar(self, *comando):
        """Runs an X tool on this display and returns its standard output."""
        feito = subprocess.run(list(comando), env=self._env_ferramentas(), capture_output=True, text=True,
                               timeout=15)
        return feito.stdout

    # Properties -----------------------------------------------------------------------------------

    def xprop_raiz(self, nome):
        return self.rodar("xprop", "-root", "-notype", nome)

    def xprop(self, janela, nome):
        return self.rodar("xprop", "-id", str(janela), "-notype", nome)

    def janelas_cliente(self):
        """The top-level windows the window manager manages, from _NET_CLIENT_LIST."""
        return [int(h, 16) for h in re.findall(r"0x[0-9a-fA-F]+", self.xprop_raiz("_NET_CLIENT_LIST"))]

    def janelas_do_processo(self, pid):
        achadas = []
        for janela in self.janelas_cliente():
            m = re.search(r"=\s*(\d+)", self.xprop(janela, "_NET_WM_PID"))
            if m and int(m.group(1)) == pid:
                achadas.append(janela)
        return achadas

    def titulo(self, janela):
        m = re.search(r'=\s*"(.*)"', self.xprop(janela, "_NET_WM_NAME"))
        return m.group(1) if m else None

    def estado(self, janela):
        """The atoms of _NET_WM_STATE, without their common prefix (MAXIMIZED_VERT, HIDDEN, ...)."""
        return set(re.findall(r"_NET_WM_STATE_([A-Z_]+)", self.xprop(janela, "_NET_WM_STATE")))

    def maximizada(self, janela):
        return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= self.estado(janela)

    def iconificada(self, janela):
        return "Iconic" in self.xprop(janela, "WM_STATE")

    def tamanho_minimo(self, janela):
        m = re.search(r"minimum size:\s*(\d+) by (\d+)", self.xprop(janela, "WM_NORMAL_HINTS"))
        return (int(m.group(1)), int(m.group(2))) if m else None

    def janela_ativa(self):
        m = re.search(r"0x[0-9a-fA-F]+", self.xprop_raiz("_NET_ACTIVE_WINDOW"))
        return int(m.group(0), 16) if m else None

    def geometria(self, janela):
        """(x, y, largura, altura) of the window's inner area, in root coordinates."""
        saida = self.rodar("xwininfo", "-id", str(janela))
        campos = {}
        for chave, rotulo in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                              ("l", "Width"), ("a", "Height")):
            campos[chave] = int(re.search(rf"{rotulo}:\s*(-?\d+)", saida).group(1))
        return campos["x"], campos["y"], campos["l"], campos["a"]

    # Actions a user would take --------------------------------------------------------------------

    def minimizar(self, janela):
        self.rodar("xdotool", "windowminimize", str(janela))

    def redimensionar(self, janela, largura, altura):
        self.rodar("xdotool", "windowsize", str(janela), str(largura), str(altura))

    def maximizar(self, janela):
        self.rodar("wmctrl", "-i", "-r", hex(janela), "-b", "add,maximized_vert,maximized_horz")

    def tecla(self, janela, nome):
        """Activates the window and presses the key `nome` (an X key name, "F11") as a keyboard would."""
        self.rodar("xdotool", "windowactivate", "--sync", str(janela))
        self.rodar("xdotool", "key", "--clearmodifiers", nome)

    def clicar(self, x, y):
        """A real left click at root coordinates (x, y)."""
        self.rodar("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def fechar(self, janela):
        self.rodar("wmctrl", "-i", "-c", hex(janela))

    def capturar(self, janela, destino):
        """The screen's pixels over the window's inner area: what the screen shows, including what the
        web view draws through the compositor, which the window's own pixels may lack."""
        self.capturar_area(self.geometria(janela), destino)

    def capturar_area(self, area, destino):
        x, y, largura, altura = area
        self.rodar("import", "-window", "root", "-crop", f"{largura}x{altura}+{x}+{y}", "+repage", str(destino))
