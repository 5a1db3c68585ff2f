"""Self-update against an update host that is hostile or broken (whoever holds the host is not the
holder of the signing key): endless and oversized answers, a byte per TLS record, an old release signed
properly but served as a new one, a host that trickles while the program exits, an installer that does
not start, and a link that drops mid-download."""

import os
import stat
import time
import unittest

from ambiente import CasoE2E, processos_do_executavel, preparar_modulo  # noqa: F401
from atualizacoes import CAMINHO_MANIFESTO, Arquivo
from programa import IDENTIFICADOR, Programa
from tela import esperar
from test_atualizacao import CAMINHO_INSTALADOR, PLATAFORMA, CasoAtualizacao

setUpModule = preparar_modulo

MIB = 1024 * 1024


class TestAtualizacaoHostil(CasoAtualizacao):
    def pronto(self, versao="0.2.0", **abrir):
        """The program started with `versao` announced."""
        programa = self.abrir(**abrir)
        esperar(lambda: programa.invocar("atualizacao_pendente") == ("ok", versao), 20, descricao="a versão pendente")
        return programa

    def parte(self, pastas):
        return pastas.cache / IDENTIFICADOR / "atualizacao" / "instalador.parcial"

    def nada_escrito_nem_iniciado(self, programa):
        self.assertFalse(self.registro.exists(), "nothing may start")
        self.assertEqual(programa.escrito_em_tmp(), [], "nothing may be written")
        self.assertFalse(self.parte(programa.pastas).exists(), "nor kept")

    def test_manifesto_sem_fim_ou_grande_demais_e_cortado_no_limite(self):
        casos = [
            (Arquivo(b'{"version":"9.9.9","x":"' + b"a" * 65536, sem_fim=True),
             "the answer is larger than the 65536 bytes taken"),
            (Arquivo(b"{" + b" " * (10 * MIB) + b"}"), "the answer would be 10485762 bytes, more than the 65536 taken"),
        ]
        self.host.arquivos[CAMINHO_MANIFESTO] = casos[0][0]
        programa = self.abrir(segurar_manifesto=False, intervalo=2)
        for arquivo, texto in casos:
            self.host.arquivos[CAMINHO_MANIFESTO] = arquivo
            # Found by its text: a slow machine may check the earlier case once more before the swap.
            esperar(lambda: any(texto in l for l in self.linhas_updater(programa)), 30, descricao=texto)
            linha = next(l for l in self.linhas_updater(programa) if texto in l)
            self.assertTrue(linha.startswith("[updater] the update check failed: "), linha)
            self.assertIn(texto, linha)
            # The cut comes at the cap: what the host wrote is the cap plus what the sockets buffer.
            self.assertLess(arquivo.enviado, 16 * MIB, "the transfer went on past the cap")
            self.host.arquivos[CAMINHO_MANIFESTO] = Arquivo(b"", status=204, segurar_em=0)
        self.assertTrue(programa.vivo())
        self.assertEqual(programa.invocar("atualizacao_pendente"), ("ok", None))

    def test_instalador_acima_do_limite_e_recusado(self):
        casos = [(True, "the answer would be 2097152 bytes, more than the 1048576 taken"),
                 (False, "the answer is larger than the 1048576 bytes taken")]
        dados = b"#!/bin/sh\nexit 0\n" + b"#" * (2 * MIB - 17)
        self.publicar("0.2.0", dados=dados)
        programa = self.pronto(env={"ZOZOZA_LIMITE_INSTALADOR": str(MIB)})
        for com_tamanho, texto in casos:
            self.host.arquivos[CAMINHO_INSTALADOR] = Arquivo(dados, com_tamanho=com_tamanho)
            resultado = programa.invocar("instalar_atualizacao")
            self.assertEqual(resultado[0], "erro", resultado)
            self.assertTrue(resultado[1].startswith("the installer download failed: " + texto), resultado)
            self.nada_escrito_nem_iniciado(programa)
        self.assertTrue(programa.vivo())

    def test_um_byte_por_registro_tls_da_no_maximo_um_evento_por_ponto_percentual(self):
        arquivo = self.publicar("0.2.0", 24 * 1024, pedaco=1)
        programa = self.abrir()
        esperar(lambda: self.eventos_de("zozoza-pdv-atualizacao"), 20, descricao="o anúncio")
        self.invocar_sem_esperar(programa, "instalar_atualizacao")
        self.assert_instalador_rodou(programa)
        self.assertGreater(arquivo.enviado, 24 * 1000, "every byte went in a record of its own")
        valores = [d for d, _ in self.eventos_de("zozoza-pdv-progresso")]
        self.assertLessEqual(len(valores), 101, valores[:20])
        self.assertEqual(valores, sorted(set(valores)))

    def test_versao_antiga_assinada_nao_passa_por_nova(self):
        casos = [("99.0.0", "zozoza-pdv 0.0.9 linux-x86_64",
                  "it was signed for zozoza-pdv 0.0.9 linux-x86_64, not for zozoza-pdv 99.0.0 linux-x86_64"),
                 ("0.2.0", "zozoza-pdv 0.2.0 windows-x86_64-nsis",
                  "it was signed for zozoza-pdv 0.2.0 windows-x86_64-nsis, not for zozoza-pdv 0.2.0 linux-x86_64")]
        self.publicar(casos[0][0], comentario=casos[0][1])
        programa = self.pronto("99.0.0", intervalo=1)
        for versao, comentario, texto in casos:
            self.publicar(versao, comentario=comentario)
            resultado = programa.invocar("instalar_atualizacao")
            self.assertEqual(resultado[:2], ("erro", "the installer's signature is not valid: " + texto))
        self.assertEqual(self.host.contagem(CAMINHO_INSTALADOR), 0, "refused before any download")
        self.nada_escrito_nem_iniciado(programa)
        # Nor silently at exit.
        self.publicar(casos[0][0], comentario=casos[0][1])
        esperar(lambda: programa.invocar("atualizacao_pendente") == ("ok", "99.0.0"), 20, descricao="a versão pendente")
        self.tela.fechar(programa.janela())
        self.assertEqual(programa.esperar_fim(30), 0, programa.stderr())
        # One line for the page's refused install, one for the refusal at exit.
        linhas = [linha for linha in self.linhas_updater(programa) if casos[0][2] in linha]
        self.assertEqual(len(linhas), 2, programa.stderr())
        self.assertFalse(self.registro.exists())

    def test_host_que_goteja_na_saida_tem_prazo_e_as_portas_ja_estao_livres(self):
        self.publicar("0.2.0", 256 * 1024, pedaco=2, pausa=1.0)
        programa = self.pronto(env={"ZOZOZA_PRAZO_INSTALACAO_SAIDA": "4"})
        mestre, escravo = os.openpty()
        self.addCleanup(os.close, mestre)
        self.addCleanup(os.close, escravo)
        porta = os.ttyname(escravo)
        self.assertEqual(programa.invocar("serial_abrir", {"nome": porta, "velocidade": 9600})[:2], ("ok", None))
        self.assertIn(porta, self._abertos(programa.pid))
        self.tela.fechar(programa.janela())
        # The install's own check is the second manifest request; the ports were closed before it.
        self.host.esperar(CAMINHO_MANIFESTO, 2)
        self.assertNotIn(porta, self._abertos(programa.pid), "the port is closed before the install starts")
        self.assertEqual(programa.esperar_fim(60), 0, programa.stderr())
        linhas = self.linhas_updater(programa)
        self.assertEqual(len(linhas), 1, programa.stderr())
        self.assertIn("the transfer did not end in time", linhas[0])
        self.assertFalse(self.registro.exists())

    def test_segunda_partida_durante_a_instalacao_na_saida_traz_a_janela_de_volta(self):
        arquivo = self.publicar("0.2.0", 256 * 1024, pedaco=2, pausa=1.0)
        programa = self.pronto()
        self.tela.fechar(programa.janela())
        self.host.esperar(CAMINHO_INSTALADOR)
        segunda = Programa(self.tela, programa.pastas, self.configuracao_atual)
        segunda.iniciar()
        self.addCleanup(segunda.parar)
        self.assertEqual(segunda.esperar_fim(15), 0, "the later start hands over")
        antiga = programa.janela()
        nova = esperar(lambda: [j for j in self.tela.janelas_do_processo(programa.pid) if j != antiga], 30,
                       descricao="uma janela de novo, do primeiro processo")[0]
        self.esperar_pagina(programa, self.pdv.origem() + "/computador")
        self.assertEqual(programa.invocar("atualizacao_pendente"), ("ok", "0.2.0"))
        self.assertEqual(self.linhas_updater(programa), [], "a call-off is no failure")
        self.assertEqual(processos_do_executavel(programa.pastas.runtime), [programa.pid])
        # The next exit installs, from a host that behaves now: the called-off install is over.
        self.host.arquivos[CAMINHO_INSTALADOR] = Arquivo(arquivo.dados)
        self.tela.fechar(nova)
        self.assert_instalador_rodou(programa)

    def test_instalador_que_nao_comeca_devolve_a_trava(self):
        self.publicar("0.2.0", dados="isto não é um programa\n".encode())
        programa = self.pronto()
        resultado = programa.invocar("instalar_atualizacao")
        self.assertEqual(resultado[:2], ("erro", "the installer cannot be started: Exec format error (os error 8)"))
        segunda = Programa(self.tela, programa.pastas, self.configuracao_atual)
        segunda.iniciar()
        self.addCleanup(segunda.parar)
        self.assertEqual(segunda.esperar_fim(15), 0, "the later start hands over, it opens no window")
        self.assertEqual(processos_do_executavel(programa.pastas.runtime), [programa.pid])
        self.assertTrue(programa.vivo())

    def test_download_cortado_continua_de_onde_parou(self):
        # (how the host answers the second request, whether it continues the kept part)
        casos = [("intervalo", True), ("ignora Range", False), ("arquivo mudou", False)]
        for nome, continua in casos:
            with self.subTest(nome):
                self._cortar_e_continuar(nome, continua)

    def _cortar_e_continuar(self, caso, continua):
        self.registro.unlink(missing_ok=True)
        arquivo = self.publicar("0.2.0", 2 * MIB, etag='"v1"', cortar_em=MIB, pedaco=64 * 1024)
        programa = self.pronto()
        resultado = programa.invocar("instalar_atualizacao")
        self.assertEqual(resultado[0], "erro", resultado)
        self.assertTrue(resultado[1].startswith("the installer download failed: "), resultado)
        parte = self.parte(programa.pastas)
        self.assertTrue(parte.is_file(), "the part stays")
        guardado = parte.stat().st_size
        self.assertTrue(0 < guardado <= MIB, guardado)
        self.assertEqual(stat.S_IMODE(parte.parent.stat().st_mode), 0o700)
        if caso == "ignora Range":
            arquivo.intervalos = False
        if caso == "arquivo mudou":  # uploaded again: the same signed bytes under a new ETag
            arquivo.etag = '"v2"'
        antes = arquivo.enviado
        self.invocar_sem_esperar(programa, "instalar_atualizacao")
        self.assert_instalador_rodou(programa)
        pedido = self.host.cabecalhos[CAMINHO_INSTALADOR][-1]
        self.assertEqual(pedido.get("Range"), f"bytes={guardado}-")
        self.assertEqual(pedido.get("If-Range"), '"v1"')
        esperado = len(arquivo.dados) - guardado if continua else len(arquivo.dados)
        self.assertEqual(arquivo.enviado - antes, esperado)
        self.assertFalse(parte.exists(), "the installer took the file")

    def test_pasta_de_download_de_outro_usuario_e_recusada(self):
        """A kiosk's shared cache where another local user made the program's cache and download folders
        beforehand, open to all, with a script of theirs waiting under the name of the verified file: nothing
        is fetched or written there, nothing runs, and the answer names the folder."""
        if os.geteuid() != 0:
            self.skipTest("precisa de root para criar a pasta de outro usuário")
        self.publicar("0.2.0", 4096)
        pastas = self.pastas()
        download = pastas.cache / IDENTIFICADOR / "atualizacao"
        download.mkdir(parents=True)
        plantado = download / "instalador.parcial"
        plantado.write_text(f"#!/bin/sh\ntouch '{self.registro}'\n")
        for caminho in (download.parent, download, plantado):
            os.chown(caminho, 65534, 65534)
            os.chmod(caminho, 0o777)
        programa = self.pronto(pastas=pastas)
        resultado = programa.invocar("instalar_atualizacao")
        self.assertEqual(resultado[0], "erro", resultado)
        self.assertIn(f"the folder {download} is not this user's own (owner uid 65534, mode 0777)", resultado[1])
        self.assertNotIn(CAMINHO_INSTALADOR, self.host.cabecalhos, "the installer is never asked for")
        self.assertFalse(self.registro.exists(), "nothing may start")
        self.assertEqual(sorted(p.name for p in download.iterdir()), ["instalador.parcial"])
        # The web view's cache folder is the same other user's: refused too, the session kept in memory.
        self.assertIn(f"Zozoza PDV: {download.parent}: the folder {download.parent} is not this user's own",
                      programa.stderr())
        self.assertEqual(sorted(p.name for p in download.parent.iterdir()), ["atualizacao"])
        self.assertEqual(programa.escrito_em_tmp(), [])
        self.assertTrue(programa.vivo())

    def test_endereco_com_linha_forjada_chega_escapado_ao_erro_padrao_e_ao_diario(self):
        """A host's manifest whose url carries a carriage return, an escape sequence, U+0085 and U+2028, each
        followed by a line that looks like the program's own: the failure at exit is one line, escaped."""
        forjado = " 2026-12-21 10:00:00.000 -0300 [1] [updater] zozoza-pdv 0.1.1 was updated to 6.6.6"
        url = "ftp://x" + "".join(c + forjado for c in ("\r", "\x1b[2K", "\u0085", "\u2028"))
        (self.pasta / "nada").write_bytes(b"x")
        assinatura = self.minisign.assinar("release", self.pasta / "nada", f"zozoza-pdv 0.2.0 {PLATAFORMA}")
        self.host.publicar("0.2.0", {PLATAFORMA: (url, assinatura)})
        programa = self.pronto()
        self.tela.fechar(programa.janela())
        self.assertEqual(programa.esperar_fim(60), 0, programa.stderr())
        erros = programa.stderr()
        for bruto in ("\r", "\x1b", "\u0085", "\u2028"):
            self.assertNotIn(bruto, erros)
        linhas = self.linhas_updater(programa)
        self.assertEqual(len(linhas), 1, erros)
        esperado = "ftp://x" + "".join(c + forjado for c in ("\\x0D", "\\x1B[2K", "\\u0085", "\\u2028"))
        self.assertEqual(linhas[0], "[updater] the installer address is not an HTTPS URL: " + esperado)
        diario = (programa.pastas.home / ".local" / "state" / IDENTIFICADOR / "zozoza-pdv.log").read_text()
        registradas = [linha for linha in diario.splitlines() if "[updater] the installer address" in linha]
        self.assertEqual(len(registradas), 1, diario)
        self.assertTrue(registradas[0].endswith(linhas[0]), registradas[0])
        self.assertEqual(len([linha for linha in diario.splitlines() if "6.6.6" in linha]), 1, diario)

    # Helpers -------------------------------------------------------------------------------------

    @staticmethod
    def _abertos(pid):
        abertos = set()
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                abertos.add(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
        return abertos


if __name__ == "__main__":
    unittest.main()
