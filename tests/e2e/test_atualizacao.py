"""Self-update of the real program against a local HTTPS update host: announcement, pending version,
install with progress from the PDV web, bad signatures, and the silent install when the window closes."""

import json
import os
import signal
import stat
import tempfile
import time
import unittest
from pathlib import Path

from ambiente import _modulo, LEITURA, CasoE2E, pagina_pdv, preparar_modulo
from atualizacoes import CAMINHO_MANIFESTO, Arquivo, HostAtualizacao, Minisign, instalador_de_teste
from programa import IDENTIFICADOR, Programa, versao_do_programa
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

PLATAFORMA = "linux-x86_64"
CAMINHO_INSTALADOR = "/versoes/zozoza-pdv-0.2.0.run"

# The PDV web page reports every update event it gets to its own server, numbered in the order received
# (the reports themselves may arrive out of order), so what it saw survives the program ending.
OUVINTE = """<script>
window.eventos = [];
for (const nome of ['zozoza-pdv-atualizacao', 'zozoza-pdv-progresso']) {
  window.addEventListener(nome, (e) => {
    const item = {n: window.eventos.length, nome, detalhe: e.detail, tipo: typeof e.detail};
    window.eventos.push(item);
    fetch('/evento', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(item)});
  });
}
</script>"""


class ProgramaAtualizavel(Programa):
    """The program with its temporary folder (where the installer lands) and the check interval set."""

    def __init__(self, *args, intervalo=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.tmp = self.pasta / "tmp"
        self.tmp.mkdir()
        self.intervalo = intervalo

    def escrito_em_tmp(self):
        """What is in the temporary folder. At a first start the web engine compiles the bridge's address rule
        there and then moves it into the cache folder: that is waited for first, unless the rule was left out."""
        compilada = self.pastas.cache / IDENTIFICADOR / "filtros" / "ContentRuleList-ponte-65536"
        esperar(lambda: compilada.exists() or "address filter is left out" in self.stderr(), 60, 0.1,
                "a regra da ponte compilada")
        return list(self.tmp.iterdir())

    def _env(self):
        env = super()._env()
        env["TMPDIR"] = str(self.tmp)
        if self.intervalo:
            env["ZOZOZA_INTERVALO_ATUALIZACAO"] = str(self.intervalo)
        return env


class CasoAtualizacao(CasoE2E):
    """The update host, the keys and the building blocks; the tests are in the subclasses."""

    def setUp(self):
        pasta = tempfile.TemporaryDirectory(prefix="zozoza-e2e-atualizacao-")
        self.addCleanup(pasta.cleanup)
        self.pasta = Path(pasta.name)
        self.minisign = Minisign(self.pasta)
        self.chave = self.minisign.gerar("release")
        self.host = HostAtualizacao(self.certificado, _modulo["chave"])
        self.addCleanup(self.host.parar)
        self.registro = self.pasta / "instalador.json"

    # Building blocks -------------------------------------------------------------------------------

    def publicar(self, versao, tamanho=0, assinante="release", comentario=None, dados=None, **opcoes):
        """Publishes `versao` with a test installer of about `tamanho` bytes (or `dados`), signed for that
        version on this platform (or for `comentario`); returns its file on the host."""
        if dados is None:
            dados = instalador_de_teste(self.registro, tamanho)
        arquivo = self.pasta / f"instalador-{versao}"
        arquivo.write_bytes(dados)
        comentario = comentario or f"zozoza-pdv {versao} {PLATAFORMA}"
        assinatura = self.minisign.assinar(assinante, arquivo, comentario)
        self.host.publicar(versao, {PLATAFORMA: (self.host.url(CAMINHO_INSTALADOR), assinatura)})
        self.host.arquivos[CAMINHO_INSTALADOR] = Arquivo(dados, **opcoes)
        return self.host.arquivos[CAMINHO_INSTALADOR]

    def abrir(self, segurar_manifesto=True, intervalo=None, env=None, pastas=None):
        """Starts the program on the PDV web. The first check's answer is held until the page listens,
        so its announcement can reach the page."""
        manifesto = self.host.arquivos.get(CAMINHO_MANIFESTO)
        if segurar_manifesto and manifesto is not None:
            manifesto.segurar_em = 0
        self.pdv = self.servidor({"/computador": pagina_pdv(OUVINTE), "/evento": self._evento})
        self.eventos = []
        configuracao = self.configuracao(self.pdv.origem())
        configuracao.update(host_atualizacao=self.host.host, chave_publica=self.chave)
        self.configuracao_atual = configuracao
        programa = ProgramaAtualizavel(self.tela, pastas or self.pastas(), configuracao, intervalo=intervalo,
                                       env=env)
        programa.iniciar()
        self.addCleanup(programa.parar)
        programa.janela()
        self.esperar_pagina(programa, self.pdv.origem() + "/computador")
        if segurar_manifesto and manifesto is not None:
            manifesto.soltar.set()
        return programa

    def _evento(self, pedido):
        self.eventos.append(json.loads(pedido.corpo))
        return Resposta(204)

    def eventos_de(self, nome):
        return [(e["detalhe"], e["tipo"]) for e in sorted(list(self.eventos), key=lambda e: e["n"])
                if e["nome"] == nome]

    def invocar_sem_esperar(self, programa, comando):
        """Starts a call in the page and returns at once; its outcome lands in window.resultados[comando]."""
        programa.sonda("window.resultados = window.resultados || {};"
                       f"window.zozoza.invocar({json.dumps(comando)}, {{}}).then("
                       f"(v) => window.resultados[{json.dumps(comando)}] = ['ok', v],"
                       f"(e) => window.resultados[{json.dumps(comando)}] = ['erro', e]); return null", LEITURA)

    def linhas_updater(self, programa):
        return [linha for linha in programa.stderr().splitlines() if linha.startswith("[updater] ")]

    def assert_instalador_rodou(self, programa):
        self.assertEqual(programa.esperar_fim(60), 0, programa.stderr())
        # The process ended at once (no destructor ran), yet its log was written to the end.
        diario = programa.pastas.home / ".local/state/com.zozoza.pdv/zozoza-pdv.log"
        proprias = [l for l in diario.read_text(encoding="utf-8").splitlines() if f" [{programa.pid}] " in l]
        self.assertTrue(proprias and proprias[-1].endswith(
            f" [{programa.pid}] ended with status 0 as the update's installer starts"), proprias[-3:])
        registro = esperar(lambda: self.registro.is_file() and json.loads(self.registro.read_text()), 20,
                           descricao="o instalador registrar a partida")
        self.assertEqual(registro["argumentos"], ["--passive"])
        self.assertTrue(registro["trava_livre"], "the instance lock was still held")
        caminho = Path(registro["caminho"])
        self.assertEqual(caminho.name, "zozoza-pdv-0.2.0.run")
        # Beside the verified download, in the program's own cache folder: renamed there, never copied.
        self.assertEqual(caminho.parent.parent, programa.pastas.cache / IDENTIFICADOR / "atualizacao")
        self.assertTrue(caminho.parent.name.startswith("zozoza-pdv-instalador-"))
        self.assertEqual(stat.S_IMODE(os.stat(caminho.parent).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(caminho).st_mode), 0o700)
        self.assertEqual(caminho.read_bytes(), self.host.arquivos[CAMINHO_INSTALADOR].dados)
        # The web content and network processes go with the program: nothing of it stays behind.
        esperar(lambda: not self._grupo_vivo(programa.pid), 15, descricao="os processos do programa terminarem")

    @staticmethod
    def _grupo_vivo(grupo):
        try:
            os.killpg(grupo, 0)
        except ProcessLookupError:
            return False
        return True



class TestAtualizacao(CasoAtualizacao):
    # The check and the announcement ------------------------------------------------------------------

    def test_versao_nova_e_anunciada_e_fica_pendente(self):
        self.publicar("0.2.0-rc.1+b.7")
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        self.assertEqual(self.eventos_de("zozoza-pdv-atualizacao"), [("0.2.0-rc.1+b.7", "string")])
        self.assertEqual(programa.invocar("atualizacao_pendente"), ("ok", "0.2.0-rc.1+b.7"))
        self.assertEqual(self.host.contagem(CAMINHO_INSTALADOR), 0, "the check downloads nothing")
        self.assertEqual(self.linhas_updater(programa), [])

    def test_versao_igual_nao_e_anunciada(self):
        self.publicar(versao_do_programa())
        programa = self.abrir()
        self.host.esperar(CAMINHO_MANIFESTO, respondidos=True)
        time.sleep(1.0)
        self.assertEqual(programa.invocar("atualizacao_pendente"), ("ok", None))
        self.assertEqual(self.eventos, [])
        self.assertEqual(self.linhas_updater(programa), [])

    def test_verificacao_que_falha_mantem_a_versao_anterior_e_escreve_uma_linha(self):
        self.publicar("0.2.0")
        programa = self.abrir(intervalo=2)
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o primeiro anúncio")
        # The next pass finds the host failing; the one after that hangs, so exactly one pass failed.
        self.host.arquivos[CAMINHO_MANIFESTO] = Arquivo(b"ocupado", status=503)
        self.host.esperar(CAMINHO_MANIFESTO, 2, respondidos=True)
        self.host.arquivos[CAMINHO_MANIFESTO] = Arquivo(b"{}", segurar_em=0)
        self.host.esperar(CAMINHO_MANIFESTO, 3)
        linhas = self.linhas_updater(programa)
        self.assertEqual(len(linhas), 1, programa.stderr())
        self.assertIn("HTTP status 503", linhas[0])
        self.assertEqual(programa.invocar("atualizacao_pendente"), ("ok", "0.2.0"))
        self.assertEqual(len(self.eventos_de("zozoza-pdv-atualizacao")), 1)

    def test_sem_host_de_atualizacao_uma_linha_e_nada_pendente(self):
        self.publicar("0.2.0")
        self.host.parar()
        programa = self.abrir(segurar_manifesto=False)
        esperar(lambda: self.linhas_updater(programa), 30, descricao="a linha [updater]")
        time.sleep(0.5)
        linhas = self.linhas_updater(programa)
        self.assertEqual(len(linhas), 1, programa.stderr())
        self.assertIn(self.host.url(CAMINHO_MANIFESTO), linhas[0])
        self.assertEqual(programa.invocar("atualizacao_pendente"), ("ok", None))

    # Installing from the PDV web -------------------------------------------------------------------

    def test_instalar_da_progresso_e_o_programa_sai_quando_o_instalador_comeca(self):
        tamanho = 4 * 1024 * 1024
        arquivo = self.publicar("0.2.0", tamanho, pedaco=256 * 1024, pausa=0.02, segurar_em=tamanho // 2)
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        self.invocar_sem_esperar(programa, "instalar_atualizacao")
        self.assertTrue(arquivo.chegou_a_segurar.wait(30), "the download did not start")
        metade = esperar(lambda: [d for d, _ in self.eventos_de("zozoza-pdv-progresso") if d >= 49], 20,
                         descricao="o progresso chegar à metade")
        self.assertTrue(programa.vivo())
        progresso = self.eventos_de("zozoza-pdv-progresso")
        self.assertTrue(all(tipo == "number" for _, tipo in progresso), progresso)
        valores = [d for d, _ in progresso]
        self.assertEqual(valores, sorted(set(valores)), "one event per whole percent, in order")
        self.assertGreater(len(valores), 1)
        self.assertTrue(all(isinstance(v, int) and 0 <= v <= 50 for v in valores), valores)
        self.assertTrue(metade)
        arquivo.soltar.set()
        self.assert_instalador_rodou(programa)
        self.assertEqual(self.linhas_updater(programa), [])

    def test_sem_content_length_nao_ha_progresso(self):
        self.publicar("0.2.0", 1024 * 1024, com_tamanho=False, pedaco=64 * 1024, pausa=0.01)
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        self.invocar_sem_esperar(programa, "instalar_atualizacao")
        self.assert_instalador_rodou(programa)
        self.assertEqual(self.eventos_de("zozoza-pdv-progresso"), [])

    def test_assinatura_ruim_e_recusada_e_a_segunda_chamada_funciona(self):
        self.minisign.gerar("outra")
        self.publicar("0.2.0", assinante="outra")
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        resultado = programa.invocar("instalar_atualizacao")
        self.assertEqual(resultado[0], "erro", resultado)
        self.assertTrue(resultado[1].startswith("the installer's signature is not valid: the signature was made "
                                                "with key "), resultado)
        self.assertEqual(resultado[2], "string")
        time.sleep(0.5)
        self.assertFalse(self.registro.exists(), "nothing may start")
        self.assertEqual(programa.escrito_em_tmp(), [], "nothing may be written")
        self.assertTrue(programa.vivo())
        # A file that is not the one signed is refused as well.
        self.publicar("0.2.0")
        self.host.arquivos[CAMINHO_INSTALADOR].dados += b"\n# mexido\n"
        self.assertEqual(programa.invocar("instalar_atualizacao")[:2],
                         ("erro", "the installer's signature is not valid: the file does not match its signature"))
        # Signed properly now: the next call installs.
        self.publicar("0.2.0")
        self.invocar_sem_esperar(programa, "instalar_atualizacao")
        self.assert_instalador_rodou(programa)

    def test_redirecionamento_so_para_https(self):
        dados = self.publicar("0.2.0").dados
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        # The blob store answers with a redirect; to plain HTTP it is not followed.
        simples = self.servidor({"/instalador": Resposta(200, dados, "application/octet-stream")}, tls=False)
        self.host.arquivos[CAMINHO_INSTALADOR] = Arquivo(
            b"", status=302, cabecalhos={"Location": simples.origem() + "/instalador"})
        resultado = programa.invocar("instalar_atualizacao")
        self.assertEqual(resultado[0], "erro", resultado)
        self.assertTrue(resultado[1].startswith("the installer download failed: "), resultado)
        self.assertIn('Protocol "http" not supported', resultado[1])
        self.assertEqual(simples.pedidos, [], "nothing may be fetched over plain HTTP")
        # To HTTPS it is.
        self.host.arquivos["/blob/zozoza-pdv-0.2.0.run"] = Arquivo(dados)
        self.host.arquivos[CAMINHO_INSTALADOR] = Arquivo(
            b"", status=302, cabecalhos={"Location": self.host.url("/blob/zozoza-pdv-0.2.0.run")})
        self.invocar_sem_esperar(programa, "instalar_atualizacao")
        self.assertEqual(programa.esperar_fim(60), 0, programa.stderr())
        registro = esperar(lambda: self.registro.is_file() and json.loads(self.registro.read_text()), 20,
                           descricao="o instalador registrar a partida")
        self.assertEqual(registro["argumentos"], ["--passive"])

    def test_duas_chamadas_rapidas_a_segunda_responde_null_na_hora(self):
        arquivo = self.publicar("0.2.0", 1024 * 1024, segurar_em=512 * 1024)
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        self.invocar_sem_esperar(programa, "instalar_atualizacao")
        self.assertTrue(arquivo.chegou_a_segurar.wait(30))
        inicio = time.monotonic()
        self.assertEqual(programa.invocar("instalar_atualizacao"), ("ok", None))
        self.assertLess(time.monotonic() - inicio, 2.0)
        self.assertEqual(self.host.contagem(CAMINHO_INSTALADOR), 1)
        self.assertTrue(programa.vivo())
        arquivo.soltar.set()
        self.assert_instalador_rodou(programa)

    def test_nenhuma_atualizacao_quando_o_manifesto_mudou(self):
        self.publicar("0.2.0")
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        self.host.arquivos[CAMINHO_MANIFESTO] = Arquivo(b"", status=204)
        self.assertEqual(programa.invocar("instalar_atualizacao"), ("erro", "Nenhuma atualização disponível.", "string"))
        self.assertEqual(programa.invocar("atualizacao_pendente"), ("ok", "0.2.0"))

    # Installing at exit ----------------------------------------------------------------------------

    def test_fechar_com_atualizacao_pendente_instala_em_silencio(self):
        arquivo = self.publicar("0.2.0", 1024 * 1024, segurar_em=512 * 1024)
        programa = self.abrir()
        esperar(lambda: programa.invocar("atualizacao_pendente") == ("ok", "0.2.0"), 20, descricao="a versão pendente")
        janela = programa.janela()
        self.tela.fechar(janela)
        esperar(lambda: janela not in self.tela.janelas_cliente(), 10, descricao="a janela sumir")
        self.assertTrue(arquivo.chegou_a_segurar.wait(30), "the exit-time download did not start")
        self.assertTrue(programa.vivo(), "the exit is held while the update installs")
        arquivo.soltar.set()
        self.assert_instalador_rodou(programa)
        self.assertEqual(self.eventos_de("zozoza-pdv-progresso"), [])
        self.assertEqual(self.linhas_updater(programa), [])

    def test_fechar_quando_a_instalacao_falha_escreve_uma_linha_e_sai_com_zero(self):
        self.publicar("0.2.0")
        programa = self.abrir()
        esperar(lambda: programa.invocar("atualizacao_pendente") == ("ok", "0.2.0"), 20, descricao="a versão pendente")
        self.host.arquivos[CAMINHO_INSTALADOR] = Arquivo(b"", status=500)
        self.tela.fechar(programa.janela())
        self.assertEqual(programa.esperar_fim(30), 0, programa.stderr())
        linhas = self.linhas_updater(programa)
        self.assertEqual(len(linhas), 1, programa.stderr())
        self.assertIn("HTTP status 500", linhas[0])
        self.assertFalse(self.registro.exists())

    def test_fechar_sem_atualizacao_pendente_sai_na_hora(self):
        self.publicar(versao_do_programa())
        programa = self.abrir()
        self.host.esperar(CAMINHO_MANIFESTO, respondidos=True)
        self.tela.fechar(programa.janela())
        self.assertEqual(programa.esperar_fim(15), 0)
        self.assertEqual(self.host.contagem(CAMINHO_INSTALADOR), 0)

    def test_sigterm_com_atualizacao_pendente_sai_sem_instalar(self):
        # What sends SIGTERM (a shutdown) may end the process for good soon after: no install is begun.
        self.publicar("0.2.0")
        programa = self.abrir()
        esperar(lambda: programa.invocar("atualizacao_pendente") == ("ok", "0.2.0"), 20, descricao="a versão pendente")
        os.kill(programa.pid, signal.SIGTERM)
        self.assertEqual(programa.esperar_fim(30), 0, programa.stderr())
        self.assertEqual(self.host.contagem(CAMINHO_INSTALADOR), 0)
        self.assertFalse(self.registro.exists())
        self.assertEqual(self.linhas_updater(programa), [])


if __name__ == "__main__":
    unittest.main()
