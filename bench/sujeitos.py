"""The three programs the benchmark compares, started the same way on the same display against the same local
HTTPS server: the program itself, the bare-engine floor (piso.cpp) and Chromium in app mode."""

import os
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from medidas import Aberturas
from programa import Pastas, Programa
from tela import encerrar_grupo

RAIZ = Path(__file__).resolve().parent.parent
LEMBRADO = '{"maximizado":false,"restaurante":"Cantina","terminal":"Caixa 1"}'


def pagina_inicial(destino, pdv, sondas):
    """The start page's files as the program serves them, into `destino`: for the floor and Chromium."""
    texto = (RAIZ / "assets" / "index.html").read_text(encoding="utf-8")
    texto = texto.replace("%%ZOZOZA_PDV%%", pdv).replace("%%ZOZOZA_SONDA_1%%", sondas[0])
    texto = texto.replace("%%ZOZOZA_SONDA_2%%", sondas[1])
    destino.mkdir(parents=True, exist_ok=True)
    (destino / "index.html").write_text(texto, encoding="utf-8")
    shutil.copy(RAIZ / "assets" / "logo.svg", destino / "logo.svg")


class Execucao:
    """One start: `t0` is the monotonic instant just before the process was started."""

    def __init__(self, processo, t0, parar, inicio_comando=lambda: None):
        self.processo, self.t0 = processo, t0
        self._parar, self._inicio_comando = parar, inicio_comando

    @property
    def pid(self):
        return self.processo.pid

    def inicio_comando(self):
        """When the start page's first command reached the program, or None."""
        return self._inicio_comando()

    def parar(self):
        self._parar()


class Sujeito:
    """Folders are kept from one start to the next: a terminal starts every morning on its old profile."""

    nome = ""
    tem_ponte = True

    def __init__(self, tela, certificado, env_extra=None):
        self.tela, self.certificado = tela, certificado
        self.pastas = Pastas()
        self.env_extra = dict(env_extra or {})  # a lever tried by hand (bench/comparar.py --env)

    def env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1",
                "GDK_BACKEND": getattr(self.tela, "backend_gdk", "x11"), **self.tela.env, **self.pastas.env(),
                **self.env_extra}

    def limpar(self):
        self.pastas.limpar()


class SujeitoPrograma(Sujeito):
    nome = "programa"

    def __init__(self, tela, certificado, executavel, env_extra=None):
        super().__init__(tela, certificado, env_extra)
        os.environ["ZOZOZA_EXECUTAVEL"] = str(executavel)

    def iniciar(self, pdv_origem, sondas, servidor, pagina_inicial_propria=False):
        del servidor, pagina_inicial_propria  # it always shows its own built-in start page
        self.pastas.escrever_lembrado(LEMBRADO)
        # The window's creation reads the remembered terminal once; the start page's `lembrado` is the next.
        aberturas = Aberturas(self.pastas.lembrado)
        configuracao = {"origem_pdv": pdv_origem, "sondas_internet": sondas, "certificados": str(self.certificado),
                        "painel": sondas[0].rsplit("/", 1)[0], "host_atualizacao": "127.0.0.1:9"}
        programa = Programa(self.tela, self.pastas, configuracao, env=self.env_extra)
        t0 = time.monotonic()
        programa.iniciar()

        def parar():
            programa.parar()
            aberturas.fechar()
        return Execucao(programa.processo, t0, parar,
                        lambda: aberturas.instantes[1] if len(aberturas.instantes) > 1 else None)


class SujeitoPiso(Sujeito):
    """The bare engine with its defaults; `sem_composicao` paints as the program does where there is no GPU,
    which tells the program's own cost apart from what that choice saves."""

    nome = "piso WebKitGTK"

    def __init__(self, tela, certificado, executavel, sem_composicao=False, env_extra=None):
        super().__init__(tela, certificado, env_extra)
        self.executavel, self.sem_composicao = executavel, sem_composicao
        if sem_composicao:
            self.nome = "piso sem composição"

    def iniciar(self, pdv_origem, sondas, servidor, pagina_inicial_propria=False):
        comando = [str(self.executavel), "--certificado", str(self.certificado)]
        if self.sem_composicao:
            comando.append("--sem-composicao")
        if pagina_inicial_propria:
            pasta = Path(tempfile.mkdtemp(prefix="inicio-", dir=self.pastas.base))
            pagina_inicial(pasta, pdv_origem + "/computador", sondas)
            comando += ["--pasta", str(pasta)]
        t0 = time.monotonic()
        processo = subprocess.Popen(comando + [pdv_origem + "/computador"], env=self.env(), cwd=self.pastas.base,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        primeira = []

        def ler():
            for linha in processo.stdout:
                if linha.strip() == b"ponte" and not primeira:
                    primeira.append(time.monotonic())
        threading.Thread(target=ler, daemon=True).start()
        return Execucao(processo, t0, lambda: encerrar_grupo(processo), lambda: primeira[0] if primeira else None)


class SujeitoChromium(Sujeito):
    nome = "Chromium --app"
    tem_ponte = False

    def iniciar(self, pdv_origem, sondas, servidor, pagina_inicial_propria=False):
        if pagina_inicial_propria:
            pagina_inicial(servidor.pasta_inicio, pdv_origem + "/computador", sondas)
            alvo = servidor.origem() + "/inicio/index.html"
        else:
            alvo = pdv_origem + "/computador"
        comando = ["chromium", f"--app={alvo}", f"--user-data-dir={self.pastas.base / 'chromium'}",
                   "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                   "--window-size=960,640",
                   # Root cannot use the sandbox; the test certificate is self-signed.
                   "--no-sandbox", "--ignore-certificate-errors",
                   # Nothing leaves this machine: every address but loopback goes to a port that refuses.
                   "--proxy-server=http://127.0.0.1:9", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--no-pings"]
        t0 = time.monotonic()
        processo = subprocess.Popen(comando, env=self.env(), cwd=self.pastas.base, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        return Execucao(processo, t0, lambda: encerrar_grupo(processo))


def chromium_disponivel():
    return shutil.which("chromium") is not None
