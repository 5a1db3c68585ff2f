"""Starting and stopping the real executable with its own folders and settings, and talking to its test probe."""

import functools
import json
import os
import re
import socket
import subprocess
import tempfile
from pathlib import Path

from tela import Desistir, encerrar_grupo, esperar

RAIZ = Path(os.environ.get("ZOZOZA_RAIZ") or Path(__file__).resolve().parents[2])
IDENTIFICADOR = "com.zozoza.pdv"
TITULO = "Zozoza PDV"


def executavel():
    caminho = os.environ.get("ZOZOZA_EXECUTAVEL") or RAIZ / "build" / "dev" / "src" / "zozoza-pdv"
    return Path(caminho)


def relatorio_do_programa(caminho=None, configuracao=None):
    """The support report (`--diagnostico`) of the built program, or of the one at `caminho`, read in folders
    of its own; a development build reads the settings `configuracao` (a dict) when given."""
    pastas = Pastas()
    try:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "DBUS_SESSION_BUS_ADDRESS": "disabled:", "DBUS_SYSTEM_BUS_ADDRESS": "disabled:", **pastas.env()}
        if configuracao is not None:
            arquivo = pastas.base / "configuracao.json"
            arquivo.write_text(json.dumps(configuracao))
            env["ZOZOZA_CONFIG_TESTE"] = str(arquivo)
        feito = subprocess.run([str(caminho or executavel()), "--diagnostico"], env=env, capture_output=True, text=True,
                               timeout=60)
    finally:
        pastas.limpar()
    if feito.returncode != 0:
        raise AssertionError(f"--diagnostico falhou ({feito.returncode}): {feito.stdout}{feito.stderr}")
    return feito.stdout


@functools.cache
def versao_do_programa(caminho=None):
    """The version the built program (or the one at `caminho`) says it is, in its support report."""
    relatorio = relatorio_do_programa(caminho)
    achado = re.search(rf"^program: {re.escape(TITULO)} (\S+)$", relatorio, re.M)
    if achado is None:
        raise AssertionError(f"--diagnostico não disse a versão: {relatorio}")
    return achado.group(1)


class ErroSonda(Exception):
    """The probed script failed (a thrown error or a rejected promise); the message is the program's text."""


class Pastas:
    """One user's folders: HOME and the XDG folders, so nothing of the machine's own user is read or written.

    Reusing one Pastas for several starts is a restart on the same computer."""

    def __init__(self, base=None):
        self._temp = None
        if base is None:
            self._temp = tempfile.TemporaryDirectory(prefix="zozoza-e2e-")
            base = self._temp.name
        self.base = Path(base)
        self.home = self.base / "home"
        self.dados = self.base / "dados"
        self.config = self.base / "config"
        self.cache = self.base / "cache"
        self.runtime = self.base / "runtime"
        for pasta in (self.home, self.dados, self.config, self.cache):
            pasta.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700, exist_ok=True)
        os.chmod(self.runtime, 0o700)

    @property
    def lembrado(self):
        return self.dados / IDENTIFICADOR / "lembrado.json"

    @property
    def entrada_autostart(self):
        return self.config / "autostart" / f"{IDENTIFICADOR}.desktop"

    def escrever_lembrado(self, texto):
        self.lembrado.parent.mkdir(parents=True, exist_ok=True)
        self.lembrado.write_bytes(texto.encode() if isinstance(texto, str) else texto)

    def env(self):
        return {"HOME": str(self.home), "XDG_DATA_HOME": str(self.dados), "XDG_CONFIG_HOME": str(self.config),
                "XDG_CACHE_HOME": str(self.cache), "XDG_RUNTIME_DIR": str(self.runtime)}

    def limpar(self):
        if self._temp is not None:
            self._temp.cleanup()


class Programa:
    """One start of the executable. `configuracao` is the settings (a dict, or raw text) given through
    ZOZOZA_CONFIG_TESTE."""

    _contador = 0

    def __init__(self, tela, pastas, configuracao, com_tela=True, env=None, nucleos=None):
        """`nucleos`: the CPUs the program and its web engine's processes may run on (all when None)."""
        Programa._contador += 1
        self.tela, self.pastas = tela, pastas
        self.pasta = Path(tempfile.mkdtemp(prefix=f"inicio{Programa._contador}-", dir=pastas.base))
        self.caminho_sonda = self.pasta / "sonda"
        self.caminho_config = self.pasta / "config.json"
        # A text is written as it stands: a malformed settings file.
        texto = configuracao if isinstance(configuracao, str) else json.dumps(configuracao)
        self.caminho_config.write_text(texto, encoding="utf-8")
        self.com_tela = com_tela
        self.nucleos = nucleos
        self.env_extra = dict(env or {})  # PATH given here goes before the inherited one
        self.processo = None
        self._janela = None

    def _env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "NO_AT_BRIDGE": "1",  # no accessibility bus here: skip the wait for it
               # The machine has no system bus, but the release tests start one at its usual place for
               # polkit and stop it again. A program that met it meanwhile (GTK's Print window asks it for
               # Avahi) would end when it goes, as GLib's bus connections do: every start here sees none.
               "DBUS_SYSTEM_BUS_ADDRESS": "disabled:",
               "ZOZOZA_CONFIG_TESTE": str(self.caminho_config),
               "ZOZOZA_SONDA_TESTE": str(self.caminho_sonda), **self.pastas.env()}
        if self.com_tela:
            # The display's own backend: X11 on Xvfb, native Wayland in a Wayland session.
            env.update(self.tela.env, GDK_BACKEND=getattr(self.tela, "backend_gdk", "x11"))
        else:
            env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"  # no session at all: nothing to autolaunch
        extra = dict(self.env_extra)
        if "PATH" in extra:
            extra["PATH"] = extra["PATH"] + os.pathsep + env["PATH"]
        env.update(extra)
        return env

    def iniciar(self, *argumentos):
        comando = [str(executavel()), *argumentos]
        if self.nucleos:
            # taskset execs the program: the pid is still the program's.
            comando = ["taskset", "-c", ",".join(map(str, self.nucleos)), *comando]
        with open(self.pasta / "stdout", "wb") as saida, open(self.pasta / "stderr", "wb") as erros:
            self.processo = subprocess.Popen(
                comando, env=self._env(), cwd=self.pasta, stdin=subprocess.DEVNULL,
                stdout=saida, stderr=erros, start_new_session=True)
        return self

    @property
    def pid(self):
        return self.processo.pid

    def vivo(self):
        return self.processo is not None and self.processo.poll() is None

    def esperar_fim(self, tempo=15.0):
        return self.processo.wait(timeout=tempo)

    def stderr(self):
        return (self.pasta / "stderr").read_text(encoding="utf-8", errors="replace")

    def parar(self):
        encerrar_grupo(self.processo)

    def janela(self, tempo=30.0):
        """The program's top-level window, once the window manager has mapped it."""
        if self._janela is None:
            def achar():
                if not self.vivo():
                    raise Desistir(f"o programa terminou ({self.processo.returncode}): {self.stderr()}")
                janelas = self.tela.janelas_do_processo(self.pid)
                return janelas[0] if len(janelas) == 1 else None
            self._janela = esperar(achar, tempo, 0.1, "a janela do programa")
        return self._janela

    def sonda(self, corpo_js, tempo=20.0):
        """Runs `corpo_js` (an async function body) in the window's main frame and returns its value."""
        conexao = esperar(self._conectar_sonda, 30, 0.1, "a sonda do programa escutar")
        with conexao:
            conexao.settimeout(tempo)
            conexao.sendall(json.dumps(corpo_js).encode() + b"\n")
            dados = b""
            while not dados.endswith(b"\n"):
                pedaco = conexao.recv(65536)
                if not pedaco:
                    break
                dados += pedaco
        resposta = json.loads(dados)
        if not resposta.get("ok"):
            raise ErroSonda(resposta.get("erro"))
        return resposta.get("valor")

    def _conectar_sonda(self):
        if not self.vivo():
            raise Desistir(f"o programa terminou ({self.processo.returncode}): {self.stderr()}")
        conexao = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            conexao.connect(str(self.caminho_sonda))
        except OSError:
            conexao.close()
            return None  # not listening yet
        return conexao

    def evento(self, nome, detalhe):
        """Has the program dispatch page event `nome` with `detalhe` (a JavaScript literal) as it would."""
        conexao = esperar(self._conectar_sonda, 30, 0.1, "a sonda do programa escutar")
        with conexao:
            conexao.settimeout(10)
            conexao.sendall(json.dumps({"evento": nome, "detalhe": detalhe}).encode() + b"\n")
            resposta = conexao.makefile("rb").readline()
        if not json.loads(resposta).get("ok"):
            raise ErroSonda(resposta)

    def invocar(self, comando, argumentos=None):
        """Calls a command from the page in the main frame: ("ok", value) or ("erro", text, JS type)."""
        corpo = ("try { return ['ok', await window.zozoza.invocar(%s, %s)]; }"
                 " catch (e) { return ['erro', typeof e === 'string' ? e : String(e), typeof e]; }"
                 % (json.dumps(comando), json.dumps(argumentos if argumentos is not None else {})))
        return tuple(self.sonda(corpo))

    def endereco(self):
        return self.sonda("return location.href", 3.0)
