"""A private session bus with the tests' own StatusNotifierWatcher, and the tray's exported menu driven over it."""

import json
import os
import queue
import subprocess
import sys
import threading
from pathlib import Path

from tela import encerrar_grupo, esperar, iniciar_barramento

AQUI = Path(__file__).resolve().parent


def python_com_gi():
    """An interpreter with PyGObject: this one, or Debian's."""
    for candidato in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([candidato, "-c", "import gi"], capture_output=True).returncode == 0:
            return candidato
    raise RuntimeError("nenhum python3 com PyGObject (python3-gi)")


class BarramentoComBandeja:
    """dbus-daemon plus the watcher; `env` points a program at this bus. Without `com_observador` the bus
    has no StatusNotifier host until iniciar_observador, as on a desktop whose panel starts late."""

    def __init__(self, com_observador=True):
        self.daemon, self.endereco = iniciar_barramento()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.endereco}
        self.observador = None
        if com_observador:
            self.iniciar_observador()

    def iniciar_observador(self):
        self.observador = subprocess.Popen(
            [python_com_gi(), str(AQUI / "observador_sni.py")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True, env={**os.environ, **self.env}, start_new_session=True)
        # Lines read on a thread of their own, so every wait for one has a limit.
        self.linhas = queue.Queue()
        threading.Thread(target=self._ler_linhas, daemon=True).start()
        if self.linha(10).strip() != "pronto":
            raise RuntimeError("o observador de StatusNotifier não assumiu o nome")

    def _ler_linhas(self):
        for linha in self.observador.stdout:
            self.linhas.put(linha)
        self.linhas.put("")

    def linha(self, tempo):
        try:
            return self.linhas.get(timeout=tempo)
        except queue.Empty:
            raise AssertionError(f"o observador de StatusNotifier não respondeu em {tempo} s") from None

    def parar(self):
        encerrar_grupo(self.observador)
        encerrar_grupo(self.daemon)
        fluxos = [self.daemon.stdout] + ([self.observador.stdin, self.observador.stdout] if self.observador else [])
        for fluxo in fluxos:
            fluxo.close()

    def esperar_item(self):
        """The (bus name, object path) of the next item that registers."""
        linha = self.linha(30).split()
        if len(linha) != 3 or linha[0] != "item":
            raise AssertionError(f"esperava um item registrado, veio {linha!r}")
        return linha[1], linha[2]

    def pedir(self, *pedido):
        self.observador.stdin.write(json.dumps(pedido) + "\n")
        self.observador.stdin.flush()
        resposta = json.loads(self.linha(30) or "null") or {"ok": False, "erro": "o observador terminou"}
        if not resposta["ok"]:
            raise AssertionError(resposta["erro"])
        return resposta["valor"]

    def propriedade(self, item, nome):
        return self.pedir("prop", *item, nome)

    def dar_token(self, item, token):
        """What GNOME's tray host does just before it sends a menu click: the click's activation token."""
        return self.pedir("token", *item, token)


class MenuExportado:
    """The com.canonical.dbusmenu object of a tray item."""

    def __init__(self, barramento, item):
        self.barramento = barramento
        self.nome = item[0]
        self.caminho = esperar(lambda: barramento.propriedade(item, "Menu"), 10, descricao="o menu do item")

    def entradas(self):
        return self.barramento.pedir("layout", self.nome, self.caminho)

    def clicar(self, rotulo, sem_resposta=False):
        """Clicks the entry; with `sem_resposta`, an item whose program ends before answering is fine."""
        entrada = next(e for e in self.entradas() if e.get("label") == rotulo)
        try:
            self.barramento.pedir("evento", self.nome, self.caminho, entrada["id"])
        except AssertionError as erro:
            if not (sem_resposta and "NoReply" in str(erro)):
                raise
