"""What every end-to-end module shares: one display per module, one certificate per run, and a test case base
that starts servers and the program and always takes them down again."""

import os
import tempfile
import unittest
from pathlib import Path

from programa import Pastas, Programa, executavel
from servidores import PortaFechada, PortaMuda, Resposta, ServidorHttps, gerar_certificado
from tela import Tela, esperar

PAGINA_INICIAL = "zozoza://app/index.html"
# Time limit of a probe that only reads. A script caught by a navigation never settles, so polls give up
# soon and ask again; a read has no side effect to repeat.
LEITURA = 3.0

_modulo = {}


def preparar_modulo(fabrica_tela=Tela):
    """setUpModule of every e2e module: the display, the window manager and the certificate. A module of
    another display passes what starts it (a Wayland session, say)."""
    if not executavel().is_file():
        mensagem = f"executável não encontrado: {executavel()}"
        if os.environ.get("ZOZOZA_EXECUTAVEL"):
            raise RuntimeError(mensagem)  # ctest named it: a missing build is a failure, not a skip
        raise unittest.SkipTest(mensagem + " (defina ZOZOZA_EXECUTAVEL)")
    pasta = tempfile.TemporaryDirectory(prefix="zozoza-e2e-modulo-")
    unittest.addModuleCleanup(pasta.cleanup)
    certificado, chave = gerar_certificado(pasta.name)
    tela = fabrica_tela().iniciar()
    unittest.addModuleCleanup(tela.parar)
    _modulo.update(tela=tela, certificado=certificado, chave=chave)


def pagina_pdv(corpo="", titulo="PDV de teste"):
    """A minimal PDV web page; the element #pdv shows that the window really reached it."""
    return Resposta(200, f'<!doctype html><html lang="pt-BR"><head><meta charset="utf-8"><title>{titulo}</title>'
                         f'</head><body><h1 id="pdv">PDV de teste</h1>{corpo}</body></html>')


# Reads the start page's screens in one go; null where an element is missing (the page is not the start page).
LER_PAGINA_INICIAL = """
const el = (id) => document.getElementById(id);
const texto = (id) => el(id) ? el(id).textContent : null;
return {
  endereco: location.href,
  ativas: [...document.querySelectorAll('.ativa')].map((e) => e.id),
  quem: texto('quem'), titulo: texto('titulo'), texto: texto('texto'), contagem: texto('contagem'),
};
"""


class CasoE2E(unittest.TestCase):
    """Base of the e2e tests: helpers that register their own clean-up, so nothing outlives a test."""

    maxDiff = None

    @property
    def tela(self):
        return _modulo["tela"]

    @property
    def certificado(self):
        return _modulo["certificado"]

    def servidor(self, rotas=None, ativo=True, tls=True, porta=0, certificado=None):
        """`certificado`: a (certificate, key) pair of its own instead of the trusted one."""
        certificado, chave = certificado or (self.certificado, _modulo["chave"])
        servidor = ServidorHttps(certificado, chave, rotas, ativo, tls, porta)
        self.addCleanup(servidor.parar)
        return servidor

    def porta_muda(self):
        porta = PortaMuda()
        self.addCleanup(porta.parar)
        return porta

    def porta_fechada(self, numero=0):
        porta = PortaFechada(numero)
        self.addCleanup(porta.parar)
        return porta

    def abridor(self):
        """A recording stand-in for xdg-open; give `abridor.env` to the program."""
        abridor = AbridorFalso(tempfile.mkdtemp(prefix="abridor-", dir=self.pastas().base))
        return abridor

    def pastas(self):
        pastas = Pastas()
        self.addCleanup(pastas.limpar)
        return pastas

    def configuracao(self, origem_pdv, sondas=None):
        """Settings that keep every address of the program on this machine: probes and update host
        default to a port that refuses."""
        fechada = self.porta_fechada()
        if sondas is None:
            sondas = [fechada.origem() + "/generate_204", fechada.origem() + "/cdn-cgi/trace"]
        return {"origem_pdv": origem_pdv, "painel": fechada.origem(), "host_atualizacao": f"127.0.0.1:{fechada.porta}",
                "sondas_internet": sondas, "certificados": str(self.certificado)}

    def iniciar(self, configuracao, pastas=None, com_tela=True, esperar_janela=True, env=None, nucleos=None):
        programa = Programa(self.tela, pastas or self.pastas(), configuracao, com_tela, env, nucleos)
        programa.iniciar()
        self.addCleanup(programa.parar)
        if esperar_janela:
            programa.janela()
        return programa

    # Waiting on the program ----------------------------------------------------------------------

    def ler_pagina_inicial(self, programa):
        return programa.sonda(LER_PAGINA_INICIAL, LEITURA)

    def esperar_pagina(self, programa, endereco, tempo=20.0):
        """Waits until the main frame has finished loading `endereco`."""
        corpo = "return [location.href, document.readyState]"
        return esperar(lambda: programa.sonda(corpo, LEITURA) == [endereco, "complete"], tempo, 0.1,
                       f"a janela carregar {endereco}")

    def esperar_pagina_inicial(self, programa):
        self.esperar_pagina(programa, PAGINA_INICIAL)


class AbridorFalso:
    """An `xdg-open` on PATH that records each start: its argument count and its arguments."""

    def __init__(self, pasta):
        self.pasta = Path(pasta)
        self.registro = self.pasta / "registro"
        script = self.pasta / "xdg-open"
        # Each start's line in one appending write: starts made together (two links at once) never mix.
        script.write_text("#!/usr/bin/python3\nimport os, sys\n"
                          "linha = '\\t'.join([str(len(sys.argv) - 1)] + sys.argv[1:]) + '\\n'\n"
                          f"fd = os.open({str(self.registro)!r}, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)\n"
                          "os.write(fd, linha.encode())\n", encoding="utf-8")
        script.chmod(0o755)
        self.env = {"PATH": str(self.pasta)}

    def chamadas(self):
        """Each start as the list of its arguments, in the order recorded (starts made together may come in
        either order)."""
        if not self.registro.exists():
            return []
        linhas = self.registro.read_text(encoding="utf-8").splitlines()
        chamadas = []
        for linha in linhas:
            quantos, *argumentos = linha.split("\t")
            assert int(quantos) == len(argumentos), linha
            chamadas.append(argumentos)
        return chamadas

    def esperar(self, quantas, tempo=10.0):
        return esperar(lambda: len(c := self.chamadas()) >= quantas and c, tempo, 0.1,
                       f"{quantas} chamada(s) do abridor")


def processos_do_executavel(runtime):
    """Pids of running copies of the executable whose XDG_RUNTIME_DIR is `runtime` (one user session)."""
    alvo = os.path.realpath(executavel())
    achados = []
    for nome in os.listdir("/proc"):
        if not nome.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{nome}/exe") != alvo:
                continue
            ambiente = Path(f"/proc/{nome}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"XDG_RUNTIME_DIR={runtime}".encode() in ambiente:
            achados.append(int(nome))
    return achados
