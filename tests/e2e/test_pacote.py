"""The Debian package: built with a throw-away key, checked by Debian's own tools, unpacked and started."""

import base64
import configparser
import gzip
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import sys
import unittest
from pathlib import Path

# The release build tool the tests share with tools/testar.sh.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import pacotes_teste  # noqa: E402
from ambiente import CasoE2E, _modulo, preparar_modulo
from programa import RAIZ, TITULO, Programa, executavel, relatorio_do_programa
from atualizacoes import instalador_de_teste
from servidores import Resposta, ServidorHttps, gerar_certificado
from tela import esperar

# Every address baked into the test package is on a loopback address no other test binds, so the
# installed program's traffic is seen here and nowhere else.
HOST_EMBUTIDO, PORTA_EMBUTIDA = pacotes_teste.HOST_PACOTE, pacotes_teste.PORTA_PACOTE
ORIGEM_EMBUTIDA = pacotes_teste.ORIGEM_PACOTE
ID = "com.zozoza.pdv"
ICONES = {"32x32": 32, "128x128": 128, "128x128@2": 256}


def versao_projeto():
    return re.search(r"project\(zozoza_pdv VERSION ([0-9.]+)", (RAIZ / "CMakeLists.txt").read_text()).group(1)


def rodar(*comando, **opcoes):
    return subprocess.run([str(c) for c in comando], capture_output=True, text=True, timeout=600, **opcoes)


def setUpModule():
    pasta = Path(tempfile.mkdtemp(prefix="zozoza-pacote-"))
    unittest.addModuleCleanup(shutil.rmtree, pasta, ignore_errors=True)
    # Built by the test command's build phase (or here, when missing or out of date), in a folder of its own:
    # a package built for release in build/pacote is never replaced by this one.
    construido = pacotes_teste.preparar("pacote")
    for arquivo in ("teste.pub", "teste.key"):
        shutil.copy2(Path(construido["chaves"]) / arquivo, pasta / arquivo)
    deb = Path(construido["deb"])
    raiz = pasta / "raiz"
    feito = rodar("dpkg-deb", "-x", deb, raiz)
    if feito.returncode != 0:
        raise RuntimeError(f"dpkg-deb -x falhou: {feito.stderr}")
    campos = rodar("dpkg-deb", "-f", deb).stdout
    _modulo.update(deb=deb, raiz=raiz, campos=dict(re.findall(r"^(\S+): (.*)$", campos, re.M)))
    preparar_modulo()


def diagnostico(caminho, configuracao=None):
    """The settings lines of the support report of the program at `caminho` ("support e-mail": "…")."""
    return dict(re.findall(r"^([^:\n]+): (.*)$", relatorio_do_programa(caminho, configuracao), re.M))


def texto_do_programa(configuracao):
    """What the development build says of a settings file holding `configuracao`: the text its rules give a
    value they refuse."""
    recusa = diagnostico(executavel(), configuracao)["settings"]
    achado = re.fullmatch(r"refused: settings file [^:]*: (.*)", recusa)
    if achado is None:
        raise AssertionError(f"o programa aceitou {configuracao}: {recusa}")
    return achado.group(1)


def entrada_do_menu(raiz):
    entrada = configparser.ConfigParser(interpolation=None, strict=True)
    entrada.optionxform = str
    entrada.read(raiz / "usr/share/applications" / f"{ID}.desktop", encoding="utf-8")
    return entrada["Desktop Entry"]


class TestConteudo(unittest.TestCase):
    """What the package holds and what Debian's own tools say about it."""

    maxDiff = None

    def setUp(self):
        self.deb, self.raiz, self.campos = _modulo["deb"], _modulo["raiz"], _modulo["campos"]

    def test_arquivos_nos_caminhos_de_instalacao(self):
        programa = self.raiz / "usr/bin/zozoza-pdv"
        self.assertTrue(programa.is_file() and os.access(programa, os.X_OK), programa)
        ajudante = self.raiz / "usr/libexec/zozoza-pdv/instalar-atualizacao"
        self.assertTrue(ajudante.is_file() and os.access(ajudante, os.X_OK), ajudante)
        for caminho in (f"usr/share/applications/{ID}.desktop", f"usr/share/metainfo/{ID}.metainfo.xml",
                        f"usr/share/icons/hicolor/scalable/apps/{ID}.svg",
                        "usr/share/doc/zozoza-pdv/copyright", "usr/share/man/man1/zozoza-pdv.1.gz",
                        f"usr/share/polkit-1/actions/{ID}.instalar-atualizacao.policy"):
            with self.subTest(caminho=caminho):
                self.assertTrue((self.raiz / caminho).is_file())
        # Each PNG must really be the size its hicolor folder claims, or the desktop scales the wrong one.
        for pasta, lado in ICONES.items():
            with self.subTest(icone=pasta):
                dados = (self.raiz / f"usr/share/icons/hicolor/{pasta}/apps/{ID}.png").read_bytes()
                self.assertEqual(dados[:8], b"\x89PNG\r\n\x1a\n")
                largura, altura = int.from_bytes(dados[16:20], "big"), int.from_bytes(dados[20:24], "big")
                self.assertEqual((largura, altura), (lado, lado))

    def test_configuracao_embutida_como_dada(self):
        # The test package's settings hold what the generated source and the CMake file must escape.
        # minisign's comment drops the id's leading zeros; the report shows all 16 digits (a fresh key per run
        # starts with a zero one time in 16).
        chave = (_modulo["raiz"].parent / "teste.pub").read_text().splitlines()[0].split()[-1].zfill(16)
        esperado = {"PDV web": ORIGEM_EMBUTIDA + "/computador",
                    "management panel": "https://painel.zozoza.com.br",  # the CMake default
                    "support e-mail": pacotes_teste.EMAIL_PACOTE,
                    "update host": f"{HOST_EMBUTIDO}:{PORTA_EMBUTIDA}",
                    "update key": f"key id {chave}",
                    "internet probe 1": ORIGEM_EMBUTIDA + "/generate_204",
                    "internet probe 2": pacotes_teste.SONDA_2_PACOTE}
        relatorio = diagnostico(self.raiz / "usr/bin/zozoza-pdv")
        self.assertEqual({nome: relatorio.get(nome) for nome in esperado}, esperado)

    def test_configuracao_anterior_nao_fica(self):
        programa = (self.raiz / "usr/bin/zozoza-pdv").read_bytes()
        self.assertNotIn(pacotes_teste.PAINEL_ANTERIOR.encode(), programa)

    def test_lintian_sem_erros(self):
        feito = rodar("lintian", "--fail-on", "error", "--pedantic", "-I", self.deb)
        self.assertEqual(feito.returncode, 0, feito.stdout + feito.stderr)
        self.assertNotRegex(feito.stdout, r"(?m)^E: ", feito.stdout)

    def test_entrada_do_menu(self):
        arquivo = self.raiz / "usr/share/applications" / f"{ID}.desktop"
        feito = rodar("desktop-file-validate", arquivo)
        self.assertEqual(feito.returncode, 0, feito.stdout + feito.stderr)
        self.assertEqual(feito.stdout.strip(), "", "avisos do desktop-file-validate")
        entrada = entrada_do_menu(self.raiz)
        self.assertEqual(entrada["Name"], TITULO)
        # The menu, the window and the tray all find the icon by this one name.
        self.assertEqual(entrada["Icon"], ID)
        self.assertTrue((self.raiz / "usr/bin" / entrada["Exec"]).is_file(), entrada["Exec"])

    def test_metainfo(self):
        arquivo = self.raiz / "usr/share/metainfo" / f"{ID}.metainfo.xml"
        feito = rodar("appstreamcli", "validate", "--no-net", arquivo)
        self.assertEqual(feito.returncode, 0, feito.stdout + feito.stderr)
        texto = arquivo.read_text(encoding="utf-8")
        self.assertIn(f"<id>{ID}</id>", texto)
        self.assertIn(f'<launchable type="desktop-id">{ID}.desktop</launchable>', texto)
        self.assertEqual(re.findall(r'<release version="([^"]+)"', texto), [versao_projeto()])

    def test_versao_e_nome(self):
        self.assertEqual(self.campos["Package"], "zozoza-pdv")
        self.assertEqual(self.campos["Version"], versao_projeto())
        self.assertEqual(self.deb.name, f"zozoza-pdv_{versao_projeto()}_{self.campos['Architecture']}.deb")

    def test_pagina_de_manual_na_versao_do_pacote(self):
        texto = gzip.decompress((self.raiz / "usr/share/man/man1/zozoza-pdv.1.gz").read_bytes()).decode()
        self.assertRegex(texto, rf'(?m)^\.TH ZOZOZA-PDV 1 "[^"]*" "zozoza-pdv {re.escape(versao_projeto())}"')

    def test_depends_calculado_pelo_shlibdeps(self):
        depends = self.campos["Depends"]
        for biblioteca in ("libwebkit2gtk-4.1-0", "libgtk-3-0"):
            with self.subTest(biblioteca=biblioteca):
                self.assertRegex(depends, rf"(^|, ){re.escape(biblioteca)} \(>= [^)]+\)")
        # Those names and versions come from dpkg-shlibdeps: the control file names no library itself.
        controle = (RAIZ / "debian/control").read_text(encoding="utf-8")
        linha = re.search(r"^Depends: (.*)$", controle, re.M).group(1)
        self.assertEqual(linha, "${shlibs:Depends}, ${misc:Depends}, pkexec, ca-certificates, xdg-utils")

    def test_https_e_abridor_sem_recomendados(self):
        # An install with --no-install-recommends (the README's, where no desktop runs) must still
        # check HTTPS certificates and open the panel.
        depends = [d.strip() for d in self.campos["Depends"].split(",")]
        for pacote in ("ca-certificates", "xdg-utils"):
            with self.subTest(pacote=pacote):
                self.assertIn(pacote, depends)

    def test_bandeja_so_recomendada(self):
        # The tray's host belongs to the desktop: recommended, one alternative per desktop, never required.
        depends = self.campos["Depends"]
        for host in ("gnome-shell", "plasma", "xfce4", "mate-panel", "lxqt", "xapp"):
            self.assertNotIn(host, depends)
        alternativas = [a.strip() for a in self.campos["Recommends"].split("|")]
        self.assertIn("gnome-shell-extension-appindicator", alternativas)
        self.assertGreater(len(alternativas), 1)
        self.assertNotIn(",", self.campos["Recommends"])


class TestEmpacotarRecusa(unittest.TestCase):
    """Settings that could only make a broken package stop the command before anything is built, with the
    program's own text for a value its rules refuse."""

    def test_recusas(self):
        chave = str(_modulo["raiz"].parent / "teste.pub")
        sonda_2 = "https://www.cloudflare.com/cdn-cgi/trace"
        # (arguments, the command's text, the settings file whose refusal by the program gives the rest)
        casos = [
            ([], "falta a chave pública de release", None),
            (["--chave-publica"], "falta o valor de --chave-publica", None),
            (["--chave-publica", "RWQ="], "não é uma chave Minisign", None),
            (["--chave-publica", str(_modulo["raiz"] / "usr/bin/zozoza-pdv")], "não é uma chave Minisign", None),
            (["--origem-pdv", "http://pdv.exemplo"], "recusada", {"origem_pdv": "http://pdv.exemplo"}),
            (["--origem-pdv", "https://pdv.exemplo/computador"], "recusada",
             {"origem_pdv": "https://pdv.exemplo/computador"}),
            (["--painel", "https://Painel.exemplo"], "recusada", {"painel": "https://Painel.exemplo"}),
            (["--email-suporte", 'a"b@exemplo'], "recusada", {"email_suporte": 'a"b@exemplo'}),
            (["--host-atualizacao", "a b"], "recusada", {"host_atualizacao": "a b"}),
            (["--host-atualizacao", "h:65536"], "recusada", {"host_atualizacao": "h:65536"}),
            (["--sonda-internet-1", "https://a/#x"], "recusada", {"sondas_internet": ["https://a/#x", sonda_2]}),
            (["--sonda-internet-1", "https://a/b c"], "recusada", {"sondas_internet": ["https://a/b c", sonda_2]}),
        ]
        ambiente = {k: v for k, v in os.environ.items() if not k.startswith("ZOZOZA_")}
        for argumentos, mensagem, configuracao in casos:
            with self.subTest(argumentos=argumentos):
                if configuracao is not None:
                    argumentos = ["--chave-publica", chave, *argumentos]
                pasta = _modulo["raiz"].parent / "recusado"
                feito = rodar(RAIZ / "tools" / "empacotar.sh", "--pasta", pasta, *argumentos, env=ambiente)
                self.assertEqual(feito.returncode, 1, feito.stderr)
                self.assertIn(mensagem, feito.stderr)
                if configuracao is not None:
                    self.assertIn(texto_do_programa(configuracao), feito.stderr)
                self.assertEqual(feito.stdout, "")
                self.assertFalse(pasta.exists())


# The PDV web of the installed program: it asks for the pending version (the announcement at start comes
# while the start page is shown), reports it, then installs it.
PAGINA_QUE_ATUALIZA = """<!doctype html><meta charset="utf-8"><title>PDV</title><script>
const relatar = (o) => fetch("/resultado", {method: "POST", body: JSON.stringify(o)});
(async () => {
  let versao = null;
  for (let i = 0; i < 300 && versao === null; i++) {
    versao = await window.zozoza.invocar("atualizacao_pendente", {});
    if (versao === null) await new Promise((r) => setTimeout(r, 100));
  }
  await relatar({pendente: versao});
  window.zozoza.invocar("instalar_atualizacao", {}).catch((e) => relatar({instalar: String(e)}));
})();
</script>"""


class _PortaQueFecha:
    """Accepts connections on (host, port), closes each at once and counts them: an unreachable service
    whose callers can still be seen."""

    def __init__(self, host="127.0.0.1", porta=0):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind((host, porta))
        self._socket.listen(64)
        self.host, self.porta = host, self._socket.getsockname()[1]
        self.conexoes = 0
        self._linha = threading.Thread(target=self._aceitar, daemon=True)
        self._linha.start()

    def origem(self):
        return f"https://{self.host}:{self.porta}"

    def _aceitar(self):
        while True:
            try:
                conexao, _ = self._socket.accept()
            except OSError:
                return
            self.conexoes += 1
            conexao.close()

    def parar(self):
        try:
            self._socket.shutdown(socket.SHUT_RDWR)  # wakes the accept
        except OSError:
            pass
        self._socket.close()
        self._linha.join(5)


class _ProgramaEm(Programa):
    """A start of the executable at `caminho` instead of the build's own."""

    def __init__(self, caminho, *argumentos, **opcoes):
        super().__init__(*argumentos, **opcoes)
        self.caminho = Path(caminho)

    def iniciar(self, *argumentos):
        with open(self.pasta / "stdout", "wb") as saida, open(self.pasta / "stderr", "wb") as erros:
            self.processo = subprocess.Popen(
                [str(self.caminho), *argumentos], env=self._env(), cwd=self.pasta, stdin=subprocess.DEVNULL,
                stdout=saida, stderr=erros, start_new_session=True)
        return self


class TestProgramaInstalado(CasoE2E):
    def iniciar_em(self, caminho, configuracao, pastas=None):
        programa = _ProgramaEm(caminho, self.tela, pastas or self.pastas(), configuracao)
        programa.iniciar()
        self.addCleanup(programa.parar)
        return programa

    def porta_que_fecha(self, host="127.0.0.1", porta=0):
        porta = _PortaQueFecha(host, porta)
        self.addCleanup(porta.parar)
        return porta

    def capturar(self, janela, nome):
        destino = _modulo["raiz"].parent / nome
        self.tela.capturar(janela, destino)
        return destino

    def diferenca(self, imagem_a, imagem_b):
        """Share of pixels that differ between two screenshots (1.0 when their sizes differ)."""
        feito = rodar("compare", "-metric", "AE", "-fuzz", "10%", imagem_a, imagem_b, "null:")
        medida = re.match(r"\s*([0-9.e+]+)", feito.stderr)
        largura, altura = (int(n) for n in rodar("identify", "-format", "%w %h", imagem_a).stdout.split())
        return 1.0 if medida is None or feito.returncode > 1 else float(medida.group(1)) / (largura * altura)

    def referencia_sem_internet(self):
        """A screenshot of the development build's start page on its no-connection screen. Taken alone:
        a window covered by another one captures blank."""
        porta = self.porta_que_fecha()
        origem = porta.origem()
        programa = self.iniciar(self.configuracao(origem, [origem + "/generate_204", origem + "/cdn-cgi/trace"]))
        esperar(lambda: "sem-internet" in self.ler_pagina_inicial(programa)["ativas"], 30,
                descricao="a build de desenvolvimento mostrar a tela sem internet")
        # The screen paints a moment after it becomes active: until then the capture is blank (two colours).
        esperar(lambda: int(rodar("identify", "-format", "%k", self.capturar(programa.janela(), "referencia.png"))
                            .stdout) > 16, 10, 0.3, "a tela sem internet aparecer na captura")
        time.sleep(0.5)  # the fade-in
        imagem = self.capturar(programa.janela(), "referencia.png")
        programa.parar()
        return imagem

    def test_abre_a_pagina_inicial_e_ignora_o_arquivo_de_teste(self):
        referencia = self.referencia_sem_internet()
        embutido = self.porta_que_fecha(HOST_EMBUTIDO, PORTA_EMBUTIDA)
        tentado = self.servidor({"/computador": Resposta(200, "<title>PDV do arquivo</title>")})
        instalado = self.iniciar_em(_modulo["raiz"] / "usr/bin/zozoza-pdv", self.configuracao(tentado.origem()))
        janela = instalado.janela()
        self.assertEqual(self.tela.titulo(janela), TITULO)
        # The window manager matches the window to its menu entry by this class.
        classe = re.findall(r'"([^"]*)"', self.tela.xprop(janela, "WM_CLASS"))
        self.assertIn(entrada_do_menu(_modulo["raiz"])["StartupWMClass"], classe)

        # The start page probes the baked addresses, and only those: the settings file is never read.
        esperar(lambda: embutido.conexoes >= 3, 30, descricao="a página de abertura sondar o endereço embutido")
        # Refused the same way, the installed program must come to show the same no-connection screen.
        # The screen's text and drawings cover about 5 % of the window; only the countdown digit may differ.
        esperar(lambda: self.diferenca(self.capturar(janela, "instalado.png"), referencia) < 0.005, 30, 0.5,
                "a janela instalada mostrar a página de abertura sem internet")

        time.sleep(2)
        self.assertTrue(instalado.vivo(), instalado.stderr())
        self.assertEqual([(p.metodo, p.alvo) for p in tentado.pedidos], [])
        # Nor does it have the test probe that runs any script it is sent.
        self.assertFalse(instalado.caminho_sonda.exists())

    @unittest.skipUnless(os.geteuid() == 0, "a mount namespace for the system's certificates needs root")
    def test_atualiza_pelo_host_embutido_com_a_chave_do_pacote(self):
        """The key given to empacotar.sh as the README shows (the .pub file) is the one the installed program
        checks with: its start-up check reaches the baked host, and a file signed with that key installs."""
        pasta = Path(tempfile.mkdtemp(prefix="atualizacao-", dir=self.pastas().base))
        certificado, chave = gerar_certificado(pasta, (HOST_EMBUTIDO, "127.0.0.1"), "embutido")
        marca = pasta / "instalado.json"
        instalador = pasta / "zozoza-pdv-0.2.0.run"
        instalador.write_bytes(instalador_de_teste(marca))
        feito = rodar("minisign", "-S", "-s", _modulo["raiz"].parent / "teste.key", "-m", instalador,
                      "-t", "zozoza-pdv 0.2.0 linux-x86_64")
        self.assertEqual(feito.returncode, 0, feito.stderr)
        assinatura = base64.b64encode(Path(str(instalador) + ".minisig").read_bytes()).decode()
        manifesto = {"version": "0.2.0", "notes": "", "pub_date": "2026-12-01T10:00:00Z", "platforms": {
            "linux-x86_64": {"url": ORIGEM_EMBUTIDA + "/zozoza-pdv-0.2.0.run", "signature": assinatura}}}
        host = ServidorHttps(certificado, chave, {
            "/computador": Resposta(200, PAGINA_QUE_ATUALIZA),
            "/generate_204": Resposta(204), "/cdn-cgi/trace": Resposta(200, "ok", "text/plain"),
            "/zozoza-pdv/latest.json": Resposta(200, json.dumps(manifesto), "application/json"),
            "/zozoza-pdv-0.2.0.run": Resposta(200, instalador.read_bytes(), "application/octet-stream"),
            "/resultado": Resposta(204)}, porta=PORTA_EMBUTIDA, host=HOST_EMBUTIDO)
        self.addCleanup(host.parar)
        # The release program trusts only the system's certificates: in a mount namespace of its own, the
        # system's bundle is this host's certificate.
        lancador = pasta / "com-certificado"
        lancador.write_text(f"""#!/bin/sh
exec unshare --mount --propagation private sh -c 'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && exec "$2"' \
    sh '{certificado}' '{_modulo["raiz"] / "usr/bin/zozoza-pdv"}'
""")
        lancador.chmod(0o755)
        programa = self.iniciar_em(lancador, self.configuracao(self.porta_muda().origem()))
        host.esperar_pedido("/zozoza-pdv/latest.json", "GET", 30)
        pendente = host.esperar_pedido("/resultado", "POST", 60)
        self.assertEqual(json.loads(pendente.corpo), {"pendente": "0.2.0"}, programa.stderr())
        host.esperar_pedido("/zozoza-pdv-0.2.0.run", "GET", 30)
        self.assertEqual(programa.esperar_fim(30), 0, programa.stderr())
        esperar(marca.exists, 15, descricao="o instalador assinado começar")
        self.assertEqual(json.loads(marca.read_text())["argumentos"], ["--passive"])
        self.assertNotIn("[updater]", programa.stderr())

    def test_inicio_com_o_computador_aponta_o_caminho_instalado_depois_de_atualizar(self):
        pastas = self.pastas()
        instalado = pastas.base / "usr" / "bin" / "zozoza-pdv"
        instalado.parent.mkdir(parents=True)
        shutil.copy2(executavel(), instalado)
        programa = self.iniciar_em(instalado, self.configuracao(self.porta_muda().origem()), pastas)
        programa.janela()
        self.esperar_pagina_inicial(programa)

        # An upgrade as dpkg does it: the new file is renamed over the old one while the program runs.
        novo = instalado.with_name("zozoza-pdv.dpkg-new")
        shutil.copy2(executavel(), novo)
        os.rename(novo, instalado)
        self.assertTrue(os.readlink(f"/proc/{programa.pid}/exe").endswith(" (deleted)"))

        self.assertEqual(programa.invocar("definir_autostart", {"ligado": True}), ("ok", None))
        entrada = configparser.ConfigParser(interpolation=None)
        entrada.optionxform = str
        entrada.read(pastas.entrada_autostart, encoding="utf-8")
        self.assertEqual(entrada["Desktop Entry"]["Exec"], str(instalado))


if __name__ == "__main__":
    unittest.main()
