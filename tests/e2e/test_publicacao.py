"""A release as a technician makes it and a terminal that takes it: tools/publicar.sh builds versions A and B
with a throw-away key, A is installed from its .deb, and a normal user's A, in an active session with a
system bus and polkitd, updates itself to B through the package's privileged step. Needs root (to install
packages and make that user and session); CI runs as root."""

import base64
import fcntl
import hashlib
import json
import os
import re
import shutil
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
from ambiente import _modulo, preparar_modulo
from pacotes_teste import fonte_na_versao, publicar
from servidores import Resposta, ServidorTls, _Manipulador
from sessao_polkit import BarramentoSistema, Operador
from tela import esperar

import ssl

# Baked into both packages: one loopback address no other test binds, for the PDV web, its probes and the
# update host alike.
HOST, PORTA = pacotes_teste.HOST_PUBLICACAO, pacotes_teste.PORTA_PUBLICACAO
ORIGEM = pacotes_teste.ORIGEM_PUBLICACAO
A, B = pacotes_teste.A, pacotes_teste.B
PROGRAMA = Path("/usr/bin/zozoza-pdv")
AJUDANTE = Path("/usr/libexec/zozoza-pdv/instalar-atualizacao")
BUNDLE_SISTEMA = Path("/etc/ssl/certs/ca-certificates.crt")
# Test runs of other work trees on this machine install the same package: one at a time.
TRAVA = Path("/run/lock/zozoza-pdv-teste-publicacao.lock")


def rodar(*comando, **opcoes):
    opcoes.setdefault("timeout", 1200)
    return subprocess.run([str(c) for c in comando], capture_output=True, text=True, **opcoes)


def instalada():
    feito = rodar("dpkg-query", "--showformat=${db:Status-Status} ${Version}", "--show", "zozoza-pdv")
    estado = feito.stdout.split()
    return estado[1] if feito.returncode == 0 and estado[:1] == ["installed"] else None


def instalar_deb(deb):
    feito = rodar("apt-get", "install", "--yes", "--quiet", "--allow-downgrades", "--no-install-recommends",
                  "-o", "DPkg::Lock::Timeout=300", deb, env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    if feito.returncode != 0:
        raise RuntimeError(f"apt-get install {deb} falhou:\n{feito.stdout}\n{feito.stderr}")


def assinar(chaves, nome, arquivo, comentario):
    """Base64 of the .minisig of `arquivo` by key `nome`, with `comentario` as its trusted comment."""
    descritor, assinatura = tempfile.mkstemp(suffix=f".{nome}.minisig", dir=chaves)  # never beside a published file
    os.close(descritor)
    feito = rodar("minisign", "-S", "-s", chaves / f"{nome}.key", "-m", arquivo, "-x", assinatura, "-t", comentario)
    assert feito.returncode == 0, feito.stderr
    return base64.b64encode(Path(assinatura).read_bytes()).decode()


def reempacotar(deb, destino, **campos):
    """The same package with control fields changed (Package, Version): well formed, and not this release."""
    arvore = Path(tempfile.mkdtemp(dir=destino.parent))
    assert rodar("dpkg-deb", "-R", deb, arvore).returncode == 0
    controle = arvore / "DEBIAN/control"
    texto = controle.read_text()
    for campo, valor in campos.items():
        texto = re.sub(rf"(?m)^{campo}: .*$", f"{campo}: {valor}", texto)
    controle.write_text(texto)
    feito = rodar("dpkg-deb", "--root-owner-group", "-b", arvore, destino)
    assert feito.returncode == 0, feito.stderr
    shutil.rmtree(arvore)
    return destino


def certificado(pasta):
    certificado, chave = pasta / "host.pem", pasta / "host.key"
    rodar("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/CN={HOST}",
          "-addext", f"subjectAltName=IP:{HOST}", "-keyout", chave, "-out", certificado, timeout=60).check_returncode()
    # The release build trusts only the system's certificates: the program's processes see this bundle
    # mounted over the system's, in a mount namespace of their own.
    bundle = pasta / "ca-certificates.crt"
    bundle.write_bytes(BUNDLE_SISTEMA.read_bytes() + b"\n" + certificado.read_bytes())
    return certificado, chave, bundle


# The PDV web: reports what the program says (version, stored mark, start at logon, update events) and
# carries out the test's orders, one command or one stored mark at a time.
PAGINA = """<!doctype html><html lang="pt-BR"><head><meta charset="utf-8"><title>PDV</title></head><body>
<h1>PDV de teste</h1><script>
const relatar = (o) => fetch('/relato', {method: 'POST', body: JSON.stringify(o)});
addEventListener('zozoza-pdv-atualizacao', (e) => relatar({evento: e.detail}));
addEventListener('zozoza-pdv-atualizacao-falhou', (e) => relatar({falhou: e.detail}));
(async () => {
  const z = window.zozoza;
  relatar({inicio: await z.invocar('app_info', {}), marca: localStorage.getItem('marca'),
           cookie: document.cookie, autostart: await z.invocar('autostart_ligado', {})});
  for (;;) {
    const r = await fetch('/ordem', {cache: 'no-store'});
    if (r.status !== 200) { await new Promise((f) => setTimeout(f, 200)); continue; }
    const ordem = await r.json();
    let resultado;
    try {
      if ('marca' in ordem) {
        localStorage.setItem('marca', ordem.marca);
        document.cookie = `marca=${ordem.marca}; max-age=86400; secure; samesite=strict`;
        resultado = ['ok', null];
      }
      else resultado = ['ok', await z.invocar(ordem.comando, ordem.argumentos || {})];
    } catch (e) { resultado = ['erro', String(e)]; }
    relatar({ordem: ordem.id, resultado});
  }
})();
</script></body></html>"""


class HostTeste:
    """The PDV web and the update host on HOST:PORTA: the page above, its probes, the files under
    /zozoza-pdv/ and the page's reports."""

    def __init__(self, certificado, chave):
        self.contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.contexto.load_cert_chain(str(certificado), str(chave))
        self.arquivos, self.ordens, self.relatos, self.pedidos = {}, [], [], []
        self._mudou = threading.Condition()
        self._contador = 0
        self._servidor = ServidorTls((HOST, PORTA), _Manipulador)
        self._servidor.dono = self
        self._linha = threading.Thread(target=self._servidor.serve_forever, kwargs={"poll_interval": 0.1},
                                       daemon=True)
        self._linha.start()

    def parar(self):
        self._servidor.shutdown()
        self._linha.join(10)
        self._servidor.server_close()

    def responder(self, pedido):
        with self._mudou:
            self.pedidos.append(pedido.caminho)
        if pedido.caminho == "/computador":
            return Resposta(200, PAGINA)
        if pedido.caminho == "/generate_204":
            return Resposta(204)
        if pedido.caminho == "/cdn-cgi/trace":
            return Resposta(200, "ok", "text/plain")
        with self._mudou:
            if pedido.caminho == "/relato":
                self.relatos.append(json.loads(pedido.corpo))
                self._mudou.notify_all()
                return Resposta(204)
            if pedido.caminho == "/ordem":
                return Resposta(200, json.dumps(self.ordens.pop(0)), "application/json") if self.ordens else Resposta(204)
            if pedido.caminho.startswith("/zozoza-pdv/") and pedido.caminho[12:] in self.arquivos:
                return Resposta(200, self.arquivos[pedido.caminho[12:]], "application/octet-stream")
        return Resposta(404, "nada aqui", "text/plain")

    def esperar_relato(self, condicao, tempo, descricao, depois=0):
        """The first report from index `depois` on for which `condicao` holds; returns (report, index)."""
        limite = time.monotonic() + tempo
        with self._mudou:
            while True:
                for i in range(depois, len(self.relatos)):
                    if condicao(self.relatos[i]):
                        return self.relatos[i], i
                resta = limite - time.monotonic()
                if resta <= 0:
                    raise AssertionError(f"nenhum relato de {descricao} em {tempo:.0f} s; vistos: {self.relatos}")
                self._mudou.wait(resta)

    def ordenar(self, ordem, esperar_resposta=True, tempo=30):
        with self._mudou:
            self._contador += 1
            ordem = {**ordem, "id": self._contador}
            self.ordens.append(ordem)
            inicio = len(self.relatos)
        if esperar_resposta:
            return self.esperar_relato(lambda r: r.get("ordem") == ordem["id"], tempo, f"a ordem {ordem}",
                                       inicio)[0]["resultado"]
        return None

    def total_relatos(self):
        with self._mudou:
            return len(self.relatos)


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("precisa de root: instala o pacote no sistema e cria um usuário e uma sessão")
    for programa in ("pkexec", "apt-get", "dbus-daemon", "minisign", "setpriv", "unshare", "useradd"):
        if shutil.which(programa) is None:
            raise RuntimeError(f"falta {programa} (tools/dependencias.sh testar o instala)")
    TRAVA.parent.mkdir(parents=True, exist_ok=True)
    trava = open(TRAVA, "w")
    fcntl.flock(trava, fcntl.LOCK_EX)
    unittest.addModuleCleanup(trava.close)
    if instalada() is not None:
        raise unittest.SkipTest(f"o zozoza-pdv {instalada()} está instalado nesta máquina; este teste instala e "
                                "remove o pacote, e não mexe num que não instalou")
    pasta = Path(tempfile.mkdtemp(prefix="zozoza-publicacao-"))
    unittest.addModuleCleanup(shutil.rmtree, pasta, ignore_errors=True)
    os.chmod(pasta, 0o755)  # the operator's home is inside
    # A and B, built by the test command's build phase (or here, when missing or out of date). The keys are
    # copied: the test signs its own files beside them.
    construido = pacotes_teste.preparar("publicacao")
    chaves = pasta / "chaves"
    shutil.copytree(construido["chaves"], chaves)
    pastas = {versao: Path(publicada) for versao, publicada in construido["publicadas"].items()}
    _modulo.update(pasta=pasta, chaves=chaves, pastas=pastas, fonte_b=Path(construido["fonte_b"]),
                   saida_b=construido["saida_b"])

    unittest.addModuleCleanup(lambda: rodar("dpkg", "--purge", "zozoza-pdv", "zozoza-pdv-outro"))
    instalar_deb(pastas[A] / f"zozoza-pdv_{A}_amd64.deb")
    preparar_modulo()
    barramento = BarramentoSistema(pasta).iniciar()
    unittest.addModuleCleanup(barramento.parar)
    operador = Operador(pasta / "operador", _modulo["tela"])
    unittest.addModuleCleanup(operador.parar)
    operador.iniciar()
    cert, chave, bundle = certificado(pasta)
    host = HostTeste(cert, chave)
    unittest.addModuleCleanup(host.parar)
    _modulo.update(operador=operador, host=host, bundle=bundle)


def publicados(pasta):
    return {p.name: p.read_bytes() for p in Path(pasta).iterdir()}


class TestPublicar(unittest.TestCase):
    """What the release command writes, and what it refuses before building anything."""

    def test_pasta_publicada(self):
        pasta, chaves = _modulo["pastas"][B], _modulo["chaves"]
        nomes = sorted(p.name for p in pasta.iterdir())
        self.assertEqual(nomes, ["latest.json", f"zozoza-pdv-{B}.run", f"zozoza-pdv-{B}.run.minisig",
                                 f"zozoza-pdv_{B}_amd64.deb", f"zozoza-pdv_{B}_amd64.deb.minisig"])
        self.assertEqual(_modulo["saida_b"].split(), [str(pasta / n) for n in
                         (f"zozoza-pdv_{B}_amd64.deb", f"zozoza-pdv_{B}_amd64.deb.minisig", f"zozoza-pdv-{B}.run",
                          f"zozoza-pdv-{B}.run.minisig", "latest.json")])
        manifesto = json.loads((pasta / "latest.json").read_text())
        self.assertEqual(manifesto["version"], B)
        self.assertEqual(list(manifesto["platforms"]), ["linux-x86_64"])
        entrada = manifesto["platforms"]["linux-x86_64"]
        self.assertEqual(entrada["url"], f"https://{HOST}:{PORTA}/zozoza-pdv/zozoza-pdv-{B}.run")
        self.assertEqual(base64.b64decode(entrada["signature"]), (pasta / f"zozoza-pdv-{B}.run.minisig").read_bytes())
        self.assertIn("Versão de teste.", manifesto["notes"])
        # Each file verifies with the public key, under the trusted comment the program and the step check.
        for arquivo, comentario in ((f"zozoza-pdv-{B}.run", f"zozoza-pdv {B} linux-x86_64"),
                                    (f"zozoza-pdv_{B}_amd64.deb", f"zozoza-pdv {B} linux-x86_64-deb")):
            with self.subTest(arquivo=arquivo):
                feito = rodar("minisign", "-V", "-p", chaves / "release.pub", "-m", pasta / arquivo)
                self.assertEqual(feito.returncode, 0, feito.stderr)
                self.assertIn(f"Trusted comment: {comentario}\n", feito.stdout)
        instalador = (pasta / f"zozoza-pdv-{B}.run").read_bytes()
        self.assertTrue(instalador.startswith(b"#!/bin/sh\n"))
        self.assertTrue(instalador.endswith((pasta / f"zozoza-pdv_{B}_amd64.deb").read_bytes()))
        self.assertTrue(os.access(pasta / f"zozoza-pdv-{B}.run", os.X_OK))

    def test_recusas(self):
        chaves, fonte_b, pasta = _modulo["chaves"], _modulo["fonte_b"], _modulo["pasta"]
        fonte_c = fonte_na_versao(pasta / "fonte-c", "0.1.0", A)  # a new entry below the one before it
        adiante = pasta / "adiante"  # a folder whose manifest already offers a later version
        adiante.mkdir(exist_ok=True)
        (adiante / "latest.json").write_text('{"version": "0.3.0", "platforms": {}}')
        ilegivel = pasta / "ilegivel"  # a folder whose manifest is not one
        ilegivel.mkdir(exist_ok=True)
        (ilegivel / "latest.json").write_text('{"versao": "0.1.1"}')
        casos = [
            (fonte_b, "0.3.0", {}, "CMakeLists.txt está na versão 0.2.0, não 0.3.0"),
            (fonte_b, "v0.2.0", {}, "versão inválida"),
            (fonte_c, "0.1.0", {}, "a versão 0.1.0 não está acima da anterior do debian/changelog (0.1.1)"),
            (fonte_b, B, {"chave_secreta": "outra"}, "não é o par da chave pública do pacote"),
            (fonte_b, B, {"pasta": _modulo["pastas"][B]}, f"já tem a versão {B}"),
            (fonte_b, B, {"pasta": adiante}, "já oferece 0.3.0, que não está abaixo de 0.2.0"),
            (fonte_b, B, {"pasta": ilegivel}, "latest.json não é um manifesto legível"),
            # The program's own rules and key reader: a host in capitals or on a port past 65535 never
            # matches, a key line that is not an Ed25519 key never verifies.
            (fonte_b, B, {"argumentos": ["--host-atualizacao", "Atualizacoes.exemplo"]},
             'ZOZOZA_HOST_ATUALIZACAO inválido: settings: host_atualizacao must be host or host:port'),
            (fonte_b, B, {"argumentos": ["--host-atualizacao", "a:65536"]},
             'ZOZOZA_HOST_ATUALIZACAO inválido: settings: host_atualizacao must be host or host:port'),
            (fonte_b, B, {"argumentos": ["--chave-publica", "RWQ="]},
             "não é uma chave Minisign (o arquivo .pub, seu Base64 inteiro ou a linha da chave): RWQ= "
             "(invalid public key"),
        ]
        for fonte, versao, opcoes, mensagem in casos:
            with self.subTest(versao=versao, opcoes=opcoes):
                destino = Path(opcoes.get("pasta", pasta / "recusada"))
                antes = publicados(destino) if destino.exists() else None
                processo = publicar(fonte, versao, destino, chaves, pasta / "nunca-construida",
                                    opcoes.get("chave_secreta", "release"), opcoes.get("argumentos", ()))
                saida, erros = processo.communicate(timeout=120)
                self.assertEqual(processo.returncode, 1, erros)
                self.assertIn(mensagem, erros)
                self.assertEqual(saida, "")
                self.assertFalse((pasta / "nunca-construida").exists())
                self.assertEqual(publicados(destino) if destino.exists() else None, antes)


class TestAtualizacao(unittest.TestCase):
    """The installed A, run by a normal user in an active session, updating to B."""

    maxDiff = None

    def setUp(self):
        self.operador, self.host = _modulo["operador"], _modulo["host"]
        self.pasta_b = _modulo["pastas"][B]
        if instalada() != A:
            instalar_deb(_modulo["pastas"][A] / f"zozoza-pdv_{A}_amd64.deb")
        # A fresh user folder each time: one terminal, one update.
        for pasta in (".local", ".config", ".cache"):
            shutil.rmtree(self.operador.home / pasta, ignore_errors=True)
        self.host.arquivos = publicados(self.pasta_b)
        self.host.ordens.clear()
        self.addCleanup(self.operador.encerrar_programas)
        self.registro = f"programa-{self.id().rsplit('.', 1)[-1]}"

    def iniciar_a(self):
        """A started as the operator, once it has reported itself and been opened as a terminal."""
        depois = self.host.total_relatos()
        self.programa = self.operador.rodar_fundo([PROGRAMA], self.registro, montar=(_modulo["bundle"], BUNDLE_SISTEMA))
        inicio, _ = self.host.esperar_relato(lambda r: "inicio" in r, 90, "A abrir o PDV web", depois)
        self.assertEqual(inicio["inicio"]["versao"], A)
        self.assertEqual(self.host.ordenar({"comando": "pdv_aberto", "argumentos": {
            "autostart": True, "restaurante": "Cantina", "terminal": "Caixa 1"}}), ["ok", None])
        self.assertEqual(self.host.ordenar({"marca": "guardada-por-A"}), ["ok", None])
        # The check at start may finish before the page loads; the pending version is there all the same.
        esperar(lambda: self.host.ordenar({"comando": "atualizacao_pendente"}) == ["ok", B], 60, 1,
                "A saber da versão B")

    def esperar_inicio(self, versao, depois):
        inicio, _ = self.host.esperar_relato(lambda r: "inicio" in r, 180, f"a versão {versao} abrir", depois)
        self.assertEqual(inicio["inicio"]["versao"], versao, self.operador.registro(self.registro))
        return inicio

    def conferir_b(self, depois):
        inicio = self.esperar_inicio(B, depois)
        self.assertEqual(instalada(), B)
        # The terminal, its web data and its start at logon are the operator's, untouched by the update.
        self.assertEqual(inicio["marca"], "guardada-por-A")
        self.assertEqual(inicio["cookie"], "marca=guardada-por-A")
        self.assertIs(inicio["autostart"], True)
        lembrado = self.operador.home / ".local/share/com.zozoza.pdv/lembrado.json"
        self.assertEqual(json.loads(lembrado.read_text()),
                         {"maximizado": True, "restaurante": "Cantina", "terminal": "Caixa 1"})
        entrada = (self.operador.home / ".config/autostart/com.zozoza.pdv.desktop").read_text()
        self.assertRegex(entrada, r"(?m)^Exec=/usr/bin/zozoza-pdv\s*$")
        self.assertIn(f"[updater] zozoza-pdv {A} was updated to {B}; starting the new version",
                      self.operador.registro(self.registro))
        # B runs as the first instance and opened as the remembered terminal does: maximised.
        tela = _modulo["tela"]
        janelas = esperar(lambda: [j for p in self.operador.processos() for j in tela.janelas_do_processo(p)], 30,
                          descricao="a janela de B")
        esperar(lambda: tela.maximizada(janelas[0]), 15, descricao="a janela de B maximizada")

    def test_instalar_atualizacao_pela_pagina(self):
        self.iniciar_a()
        depois = self.host.total_relatos()
        self.host.ordenar({"comando": "instalar_atualizacao"}, esperar_resposta=False)
        self.programa.wait(60)  # A ends as the installer starts
        self.assertEqual(self.programa.returncode, 0)
        self.conferir_b(depois)

    def test_instalacao_na_saida(self):
        self.iniciar_a()
        tela = _modulo["tela"]
        janela = esperar(lambda: tela.janelas_do_processo(self.programa.pid), 30, descricao="a janela de A")[0]
        depois = self.host.total_relatos()
        tela.fechar(janela)
        self.programa.wait(120)
        self.assertEqual(self.programa.returncode, 0)
        self.conferir_b(depois)

    def test_instalacao_recusada_abre_a_versao_antiga(self):
        # B's installer as the host serves it, signed for the program, carrying a .deb signed by another
        # key: the program accepts the installer, the privileged step refuses the package.
        chaves, pasta = _modulo["chaves"], _modulo["pasta"]
        deb = self.pasta_b / f"zozoza-pdv_{B}_amd64.deb"
        falsa = assinar(chaves, "outra", deb, f"zozoza-pdv {B} linux-x86_64-deb")
        instalador = re.sub(rb"(?m)^ASSINATURA='[^']*'$", f"ASSINATURA='{falsa}'".encode(),
                            (self.pasta_b / f"zozoza-pdv-{B}.run").read_bytes(), count=1)
        arquivo = pasta / "recusado.run"
        arquivo.write_bytes(instalador)
        manifesto = json.loads(self.host.arquivos["latest.json"])
        manifesto["platforms"]["linux-x86_64"] = {
            "url": f"{ORIGEM}/zozoza-pdv/recusado.run",
            "signature": assinar(chaves, "release", arquivo, f"zozoza-pdv {B} linux-x86_64")}
        self.host.arquivos.update({"recusado.run": instalador, "latest.json": json.dumps(manifesto).encode()})
        antes = hashlib.sha256(PROGRAMA.read_bytes()).hexdigest()
        pedidos_antes = len(self.host.pedidos)

        self.iniciar_a()
        depois = self.host.total_relatos()
        self.host.ordenar({"comando": "instalar_atualizacao"}, esperar_resposta=False)
        self.programa.wait(60)
        inicio = self.esperar_inicio(A, depois)
        self.assertEqual(inicio["marca"], "guardada-por-A")
        self.assertEqual(instalada(), A)
        self.assertEqual(hashlib.sha256(PROGRAMA.read_bytes()).hexdigest(), antes)
        self.assertRegex(self.operador.registro(self.registro),
                         rf"\[updater\] the update to {re.escape(B)} failed: refused: the package's signature is not "
                         rf"valid: .*; starting version {re.escape(A)} again\n")

        # Restarted after the failure, A knows: one line in its own log, the page told once it opens,
        # nothing offered, and the page's install of B refused without a download: no second install and
        # restart, whatever the page does.
        self.assertEqual(self.host.ordenar({"comando": "pdv_aberto", "argumentos": {"autostart": True}}),
                         ["ok", None])
        falhou, _ = self.host.esperar_relato(lambda r: "falhou" in r, 30, "o aviso da falha", depois)
        self.assertEqual(falhou["falhou"]["versao"], B)
        self.assertIn("the package's signature is not valid", falhou["falhou"]["motivo"])
        self.assertEqual(self.host.ordenar({"comando": "atualizacao_pendente"}), ["ok", None])
        recusa = self.host.ordenar({"comando": "instalar_atualizacao"}, tempo=60)
        self.assertEqual(recusa[0], "erro", recusa)
        self.assertIn(f"the update to {B} failed to install", recusa[1])
        self.assertEqual(self.host.pedidos[pedidos_antes:].count("/zozoza-pdv/recusado.run"), 1,
                         "one download, one install")
        diario = (self.operador.home / ".local/state/com.zozoza.pdv/zozoza-pdv.log").read_text()
        self.assertRegex(diario, rf"\[updater\] the update to {re.escape(B)} failed: refused: the package's "
                                 rf"signature is not valid: .*; it is not offered again before ")

    def test_porta_privilegiada_recusa(self):
        """The privileged step run directly through pkexec, as the operator would: only zozoza-pdv, only
        signed by the release key for the .deb, only above the installed version."""
        chaves, pasta = _modulo["chaves"], _modulo["pasta"]
        deb_a = _modulo["pastas"][A] / f"zozoza-pdv_{A}_amd64.deb"
        deb_b = self.pasta_b / f"zozoza-pdv_{B}_amd64.deb"
        outro = reempacotar(deb_b, pasta / "outro.deb", Package="zozoza-pdv-outro")
        velho = reempacotar(deb_a, pasta / "velho.deb", Version="0.1.0")
        casos = [
            ("outro pacote", outro, assinar(chaves, "release", outro, f"zozoza-pdv {B} linux-x86_64-deb"),
             "refused: the package is zozoza-pdv-outro, not zozoza-pdv"),
            ("versão mais velha", velho, assinar(chaves, "release", velho, "zozoza-pdv 0.1.0 linux-x86_64-deb"),
             f"refused: version 0.1.0 is not above the installed {A}"),
            ("a mesma versão, a release de A repetida", deb_a,
             base64.b64encode(Path(f"{deb_a}.minisig").read_bytes()).decode(),
             f"refused: version {A} is not above the installed {A}"),
            ("outra chave", deb_b, assinar(chaves, "outra", deb_b, f"zozoza-pdv {B} linux-x86_64-deb"),
             "refused: the package's signature is not valid"),
            ("assinatura do instalador", deb_b, assinar(chaves, "release", deb_b, f"zozoza-pdv {B} linux-x86_64"),
             "refused: the package's signature is not for a zozoza-pdv package"),
            ("versão assinada outra", deb_b, assinar(chaves, "release", deb_b, f"zozoza-pdv 0.3.0 linux-x86_64-deb"),
             f"refused: the package's version {B} is not the signed version 0.3.0"),
        ]
        antes = hashlib.sha256(PROGRAMA.read_bytes()).hexdigest()
        for nome, deb, assinatura, mensagem in casos:
            with self.subTest(nome):
                feito = self.operador.rodar(["pkexec", AJUDANTE, assinatura], entrada=Path(deb).read_bytes())
                erros = feito.stderr.decode()
                self.assertEqual(feito.returncode, 1, erros)
                self.assertEqual(len(erros.splitlines()), 1, erros)
                self.assertTrue(erros.startswith(mensagem), erros)
                self.assertEqual(instalada(), A)
                self.assertNotEqual(rodar("dpkg-query", "--show", "zozoza-pdv-outro").returncode, 0)
                self.assertEqual(hashlib.sha256(PROGRAMA.read_bytes()).hexdigest(), antes)

        # The package's own B is accepted through the same door, only from the active session: the same
        # user outside it is not authorised by polkit.
        assinatura_b = base64.b64encode(Path(f"{deb_b}.minisig").read_bytes()).decode()
        fora = self.operador.rodar(["pkexec", AJUDANTE, assinatura_b], entrada=deb_b.read_bytes(), na_sessao=False)
        self.assertNotEqual(fora.returncode, 0)
        self.assertIn("Not authorized", fora.stderr.decode())
        self.assertEqual(instalada(), A)
        dentro = self.operador.rodar(["pkexec", AJUDANTE, assinatura_b], entrada=deb_b.read_bytes())
        self.assertEqual(dentro.returncode, 0, dentro.stderr.decode())
        self.assertEqual(instalada(), B)


if __name__ == "__main__":
    unittest.main()
