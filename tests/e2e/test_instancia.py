"""Start-up and ending of the process: one instance per session, closing the window, failed starts."""

import os
import signal
import time
import unittest

from ambiente import CasoE2E, pagina_pdv, preparar_modulo, processos_do_executavel
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

FATAL = "error while building Zozoza PDV: "


class TestInstanciaUnica(CasoE2E):
    def test_segundo_inicio_traz_a_primeira_janela_para_a_frente(self):
        pastas = self.pastas()
        configuracao = self.configuracao(self.porta_muda().origem())
        primeiro = self.iniciar(configuracao, pastas)
        janela = primeiro.janela()
        self.tela.minimizar(janela)
        esperar(lambda: self.tela.iconificada(janela), 5, descricao="a janela minimizar")
        self.assertNotEqual(self.tela.janela_ativa(), janela)

        segundo = self.iniciar(configuracao, pastas, esperar_janela=False)
        self.assertEqual(segundo.esperar_fim(20), 0, segundo.stderr())
        esperar(lambda: not self.tela.iconificada(janela) and "HIDDEN" not in self.tela.estado(janela), 10,
                descricao="a janela sair do estado minimizado")
        esperar(lambda: self.tela.janela_ativa() == janela, 5, descricao="a janela ficar ativa")
        self.assertTrue(primeiro.vivo())
        self.assertEqual(processos_do_executavel(pastas.runtime), [primeiro.pid])
        self.assertEqual([j for j in self.tela.janelas_cliente() if self.tela.titulo(j) == "Zozoza PDV"], [janela])

    def test_instancia_que_caiu_nao_impede_o_proximo_inicio(self):
        pastas = self.pastas()
        configuracao = self.configuracao(self.porta_muda().origem())
        primeiro = self.iniciar(configuracao, pastas)
        os.killpg(primeiro.pid, signal.SIGKILL)
        primeiro.esperar_fim()
        segundo = self.iniciar(configuracao, pastas)
        self.assertTrue(segundo.vivo())
        self.assertEqual(processos_do_executavel(pastas.runtime), [segundo.pid])

    def test_primeira_congelada_nao_prende_os_inicios_seguintes(self):
        pastas = self.pastas()
        configuracao = self.configuracao(self.porta_muda().origem())
        primeiro = self.iniciar(configuracao, pastas)
        os.kill(primeiro.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, primeiro.pid, signal.SIGCONT)
        # More than the channel's backlog: with a blocking connect the later ones would wait forever.
        seguintes = [self.iniciar(configuracao, pastas, esperar_janela=False) for _ in range(16)]
        inicio = time.monotonic()
        for seguinte in seguintes:
            self.assertEqual(seguinte.esperar_fim(max(1.0, 12 - (time.monotonic() - inicio))), 0)
            self.assertIn("the running instance did not answer", seguinte.stderr())
        print(f"\n16 inícios encerrados em {time.monotonic() - inicio:.1f} s com a primeira congelada")
        self.assertEqual(processos_do_executavel(pastas.runtime), [primeiro.pid])

    def test_pastas_do_programa_sao_privadas(self):
        pastas = self.pastas()
        pdv = self.servidor({"/computador": pagina_pdv(), "/biscoito": Resposta(
            200, "ok", cabecalhos={"Set-Cookie": "sessao=segredo; Max-Age=3600; Secure"})})
        mascara = os.umask(0o022)
        try:
            programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
        finally:
            os.umask(mascara)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        programa.sonda("await fetch('/biscoito'); return null")
        self.assertEqual(programa.invocar("pdv_aberto", {"autostart": True}), ("ok", None))
        cookies = pastas.dados / "com.zozoza.pdv" / "webview" / "cookies.sqlite"
        esperar(lambda: cookies.is_file() and cookies.stat().st_size > 0, 10, descricao="os cookies irem ao disco")
        modos = {str(p.relative_to(pastas.base)): oct(p.stat().st_mode & 0o777)
                 for p in (pastas.dados / "com.zozoza.pdv", pastas.dados / "com.zozoza.pdv" / "webview",
                           pastas.cache / "com.zozoza.pdv", cookies, pastas.lembrado)}
        self.assertEqual(modos, {"dados/com.zozoza.pdv": "0o700", "dados/com.zozoza.pdv/webview": "0o700",
                                 "cache/com.zozoza.pdv": "0o700", "dados/com.zozoza.pdv/webview/cookies.sqlite":
                                 "0o600", "dados/com.zozoza.pdv/lembrado.json": "0o600"})

    def test_fechar_a_janela_encerra_com_zero(self):
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()))
        self.tela.fechar(programa.janela())
        self.assertEqual(programa.esperar_fim(15), 0)


class TestInicioQueFalha(CasoE2E):
    def test_sem_tela_escreve_a_mensagem_fatal_e_sai_com_erro(self):
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()), com_tela=False,
                                esperar_janela=False)
        status = programa.esperar_fim(30)
        self.assertNotEqual(status, 0)
        linhas = [linha for linha in programa.stderr().splitlines() if linha.startswith(FATAL)]
        self.assertEqual(len(linhas), 1, programa.stderr())
        self.assertTrue(linhas[0][len(FATAL):].strip(), "a causa não pode ficar vazia")

    def test_configuracao_de_teste_invalida_impede_o_inicio(self):
        base = self.configuracao(self.porta_muda().origem())
        casos = {
            "JSON malformado": '{"origem_pdv": "https://127.0.0.1:1"',
            "tipo errado": '{"origem_pdv": 5}',
            "sondas fora de lista": '{"sondas_internet": "https://127.0.0.1:1/generate_204"}',
            "chave desconhecida": '{"origem": "https://127.0.0.1:1"}',
            "texto depois do objeto": '{"origem_pdv": %s} x' % '"https://127.0.0.1:1"',
            "origem_pdv sem https": '{"origem_pdv": "http://127.0.0.1:1"}',
            "origem_pdv com caminho": '{"origem_pdv": "https://127.0.0.1:1/computador"}',
            "painel file:": '{"painel": "file:///etc/passwd"}',
            "sonda que não é URL": '{"sondas_internet": ["generate_204", "https://127.0.0.1:1/x"]}',
            "host de atualização com esquema": '{"host_atualizacao": "https://127.0.0.1:1"}',
        }
        for nome, texto in casos.items():
            with self.subTest(caso=nome):
                programa = self.iniciar(texto, esperar_janela=False)
                status = programa.esperar_fim(30)
                self.assertNotEqual(status, 0)
                # One line that says which file is wrong.
                linhas = programa.stderr().splitlines()
                self.assertEqual(len([linha for linha in linhas if linha.startswith(FATAL)]), 1, linhas)
                self.assertIn(str(programa.caminho_config), programa.stderr())
                chave = nome.split()[0]
                if chave in ("origem_pdv", "painel", "host_atualizacao"):
                    self.assertIn(f"{chave} must be ", programa.stderr())
                if chave == "sonda":
                    self.assertIn("sondas_internet must be ", programa.stderr())
        # The same settings, well formed, do start.
        self.assertTrue(self.iniciar(base).vivo())


if __name__ == "__main__":
    unittest.main()
