"""A native Wayland session for the tests: sway, headless, as an unprivileged user (sway refuses to run as
root), with the window queries the tests use read from sway's own tree (`swaymsg -t get_tree`)."""

import fcntl
import json
import os
import pwd
import queue
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

from bandeja_dbus import python_com_gi
from tela import ALTURA_TELA, LARGURA_TELA, encerrar_grupo, esperar, iniciar_barramento

USUARIO = "zozoza-wayland"
CONFIGURACAO = f"""output HEADLESS-1 resolution {LARGURA_TELA}x{ALTURA_TELA} position 0 0
xwayland disable
default_border none
default_floating_border none
{{extra}}
"""


def usuario_do_compositor():
    """(uid, gid) that sway runs as: this user's, or under root a system user the tests make once."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    # Modules run in parallel: one of them makes the user, the others find it.
    with open("/tmp/zozoza-wayland-usuario.lock", "w") as trava:
        fcntl.flock(trava, fcntl.LOCK_EX)
        try:
            conta = pwd.getpwnam(USUARIO)
        except KeyError:
            subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                            "--shell", "/usr/sbin/nologin", USUARIO], check=True, capture_output=True, timeout=60)
            conta = pwd.getpwnam(USUARIO)
    return conta.pw_uid, conta.pw_gid


class SessaoSway:
    """sway on a headless output of LARGURA_TELA × ALTURA_TELA; `env` points a Wayland client at it.

    `extra` is added to sway's configuration (window rules, focus policy)."""

    backend_gdk = "wayland"

    def __init__(self, extra=""):
        self.extra = extra
        self.sway = self.barramento = None
        self.env = {}
        self._pasta = None

    def iniciar(self):
        uid, gid = usuario_do_compositor()
        self._pasta = Path(tempfile.mkdtemp(prefix="zozoza-sway-"))
        (self._pasta / "config").write_text(CONFIGURACAO.format(extra=self.extra), encoding="utf-8")
        if os.geteuid() == 0:
            os.chown(self._pasta, uid, gid)
        comando = ["sway", "-c", str(self._pasta / "config")]
        if os.geteuid() == 0:
            comando = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", *comando]
        # Software rendering whatever the machine has, so every run draws the same way.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self._pasta),
               "XDG_RUNTIME_DIR": str(self._pasta), "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        with open(self._pasta / "sway.log", "wb") as registro:
            self.sway = subprocess.Popen(comando, env=env, stdout=registro, stderr=registro, start_new_session=True)
        soquete = esperar(lambda: self._soquetes(), 20, 0.05, "o sway abrir seus soquetes")
        # A session bus beside the compositor, as a desktop has: nothing autolaunches one.
        self.barramento, endereco = iniciar_barramento()
        self.env = {"WAYLAND_DISPLAY": str(soquete[0]), "DBUS_SESSION_BUS_ADDRESS": endereco,
                    "DBUS_SYSTEM_BUS_ADDRESS": "disabled:"}  # as on Xvfb (tela.py)
        self._ipc = soquete[1]
        esperar(lambda: self.mensagem("get_outputs"), 10, descricao="o sway responder")
        return self

    def _soquetes(self):
        if self.sway.poll() is not None:
            raise RuntimeError("o sway terminou: " + (self._pasta / "sway.log").read_text(errors="replace"))
        wayland = self._pasta / "wayland-1"
        ipc = list(self._pasta.glob("sway-ipc.*.sock"))
        return (wayland, ipc[0]) if wayland.exists() and ipc else None

    def parar(self):
        encerrar_grupo(self.sway)
        encerrar_grupo(self.barramento)
        if self.barramento is not None:
            self.barramento.stdout.close()
        if self._pasta is not None:
            shutil.rmtree(self._pasta, ignore_errors=True)

    def env_cliente(self):
        """What a Wayland client of the tests' own (the launcher, wtype) needs."""
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
                "XDG_RUNTIME_DIR": str(self._pasta), **self.env}

    def mensagem(self, tipo, *argumentos):
        feito = subprocess.run(["swaymsg", "-s", str(self._ipc), "-r", "-t", tipo, *argumentos],
                               capture_output=True, text=True, timeout=15)
        return json.loads(feito.stdout) if feito.stdout.strip() else None

    def comando(self, texto):
        """Runs a sway command; true when sway carried all of it out."""
        resultado = self.mensagem("command", texto) or []
        return bool(resultado) and all(r.get("success") for r in resultado)

    # The tree --------------------------------------------------------------------------------------

    def janelas_cliente(self):
        """Every window (view) in the tree, tiled or floating, as sway's nodes."""
        achadas = []

        def visitar(no):
            if no.get("pid"):
                achadas.append(no)
            for filho in no.get("nodes", []) + no.get("floating_nodes", []):
                visitar(filho)
        visitar(self.mensagem("get_tree"))
        return achadas

    def no(self, janela):
        return next((n for n in self.janelas_cliente() if n["id"] == janela), None)

    def janelas_do_processo(self, pid):
        return [n["id"] for n in self.janelas_cliente() if n["pid"] == pid]

    def titulo(self, janela):
        return self.no(janela)["name"]

    def janela_ativa(self):
        return next((n["id"] for n in self.janelas_cliente() if n.get("focused")), None)

    def urgente(self, janela):
        return self.no(janela)["urgent"]

    def tela_cheia(self, janela):
        return self.no(janela)["fullscreen_mode"] == 1

    def flutuante(self, janela):
        return self.no(janela)["type"] == "floating_con"

    def geometria(self, janela):
        """(x, y, largura, altura) of the window as sway placed it: the toplevel's geometry, which with
        GTK's own decorations includes its title bar."""
        r = self.no(janela)["rect"]
        return r["x"], r["y"], r["width"], r["height"]


class Lancador:
    """tests/e2e/lancador_wayland.py in the session: a focused window that hands out activation tokens."""

    def __init__(self, sessao):
        self.sessao = sessao
        self.processo = subprocess.Popen(
            [python_com_gi(), str(Path(__file__).resolve().parent / "lancador_wayland.py")],
            env=sessao.env_cliente(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        self.linhas = queue.Queue()
        threading.Thread(target=self._ler, daemon=True).start()
        if self._linha(30) != "pronto":
            raise RuntimeError("o lançador de teste não abriu")
        self.janela = esperar(lambda: (j := sessao.janelas_do_processo(self.processo.pid)) and j[0], 10,
                              descricao="a janela do lançador")

    def _ler(self):
        for linha in self.processo.stdout:
            self.linhas.put(linha.strip())
        self.linhas.put("")

    def _linha(self, tempo):
        try:
            return self.linhas.get(timeout=tempo)
        except queue.Empty:
            return None

    def token(self):
        """A token for a key pressed in the launcher, as a user's choice of the program in a menu."""
        def teclar():
            # A new virtual keyboard's first keys may come before the launcher has bound the keyboard
            # that appeared with it; the key is typed again until one arrives.
            subprocess.run(["wtype", "-s", "200", "z"], env=self.sessao.env_cliente(), capture_output=True,
                           timeout=15)
            linha = self._linha(0.5)
            return linha.split()[1] if linha and linha.startswith("token ") else None
        return esperar(teclar, 30, 0, "um token de ativação do lançador")

    def parar(self):
        encerrar_grupo(self.processo)
        self.processo.stdout.close()
