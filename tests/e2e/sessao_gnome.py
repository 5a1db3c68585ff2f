"""GNOME Shell as a headless Wayland compositor (a virtual monitor, software rendering), with the
AppIndicator extension enabled when it is installed: the desktop most terminals run, for the benchmark's
compositor rows and for what GNOME does with the program's window."""

import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from tela import ALTURA_TELA, LARGURA_TELA, encerrar_grupo, esperar, iniciar_barramento

EXTENSAO_BANDEJA = "ubuntu-appindicators@ubuntu.com"  # Debian's UUID of the AppIndicator extension
# A session mode of its own: the user session with the tray extension on and no overview at start (GNOME
# opens on the overview after logging in, which would hide the window being measured).
MODO = {"parentMode": "user", "hasOverview": False, "enabledExtensions": [EXTENSAO_BANDEJA]}


def gnome_disponivel():
    return shutil.which("gnome-shell") is not None


class SessaoGnome:
    """gnome-shell --headless on a LARGURA_TELA × ALTURA_TELA virtual monitor; `env` points a Wayland client
    at it. The shell asks the system bus for logind and others: it gets a bus of its own with none of them,
    so it runs as on a machine without those services and touches nothing of this one."""

    backend_gdk = "wayland"

    def __init__(self):
        self.shell = self.barramento = self.sistema = None
        self.env = {}
        self._pasta = None

    def iniciar(self):
        self._pasta = Path(tempfile.mkdtemp(prefix="zozoza-gnome-"))
        os.chmod(self._pasta, 0o700)
        modos = self._pasta / "dados" / "gnome-shell" / "modes"
        modos.mkdir(parents=True)
        (modos / "zozoza.json").write_text(json.dumps(MODO), encoding="utf-8")
        self.barramento, endereco = iniciar_barramento()
        self.sistema, endereco_sistema = iniciar_barramento()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self._pasta),
               "XDG_RUNTIME_DIR": str(self._pasta), "XDG_CONFIG_HOME": str(self._pasta / "config"),
               "XDG_DATA_DIRS": f"{self._pasta / 'dados'}:/usr/local/share:/usr/share",
               "DBUS_SESSION_BUS_ADDRESS": endereco, "DBUS_SYSTEM_BUS_ADDRESS": endereco_sistema,
               "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"}
        with open(self._pasta / "gnome-shell.log", "wb") as registro:
            self.shell = subprocess.Popen(
                ["gnome-shell", "--headless", "--wayland", "--no-x11", "--mode=zozoza",
                 f"--virtual-monitor={LARGURA_TELA}x{ALTURA_TELA}"],
                env=env, stdout=registro, stderr=registro, start_new_session=True)
        soquete = esperar(self._soquete, 60, 0.05, "o GNOME Shell abrir seu soquete")
        self.env = {"WAYLAND_DISPLAY": str(soquete), "DBUS_SESSION_BUS_ADDRESS": endereco}
        esperar(lambda: "GNOME Shell started" in self.registro(), 60, 0.1, "o GNOME Shell terminar de subir")
        return self

    def _soquete(self):
        if self.shell.poll() is not None:
            raise RuntimeError("o GNOME Shell terminou: " + self.registro())
        soquete = self._pasta / "wayland-0"
        return soquete if soquete.exists() else None

    def registro(self):
        return (self._pasta / "gnome-shell.log").read_text(errors="replace")

    def pids(self):
        """The compositor's processes (the shell; whatever it starts is in its tree)."""
        return [self.shell.pid]

    def parar(self):
        encerrar_grupo(self.shell)
        for barramento in (self.barramento, self.sistema):
            encerrar_grupo(barramento)
            if barramento is not None:
                barramento.stdout.close()
        if self._pasta is not None:
            shutil.rmtree(self._pasta, ignore_errors=True)
