"""The window, the single instance and the tray in a native Wayland session: GTK on Wayland under sway
(headless), with focus, placement and state read from sway's tree."""

import unittest

from ambiente import CasoE2E, LEITURA, pagina_pdv, preparar_modulo, processos_do_executavel
from bandeja_dbus import BarramentoComBandeja, MenuExportado
from sessao_wayland import Lancador, SessaoSway
from tela import ALTURA_TELA, LARGURA_TELA, esperar

# sway's own default for a window that asks for the focus with a valid token is to mark it urgent; a
# terminal's configuration lets it come forward. The program's window floats, so its sizes mean something.
REGRAS = """focus_on_window_activation focus
for_window [app_id="zozoza-pdv"] floating enable"""


def setUpModule():
    preparar_modulo(lambda: SessaoSway(REGRAS))


class CasoWayland(CasoE2E):
    def tamanho_interno(self, programa):
        return tuple(programa.sonda("return [innerWidth, innerHeight]", LEITURA))

    def esperar_interno(self, programa, tamanho, descricao):
        esperar(lambda: self.tamanho_interno(programa) == tamanho, 10, descricao=descricao)


class TestJanelaWayland(CasoWayland):
    def test_primeira_abertura_posta_pelo_compositor(self):
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()))
        janela = programa.janela()
        self.assertEqual(self.tela.titulo(janela), "Zozoza PDV")
        self.esperar_pagina_inicial(programa)
        self.esperar_interno(programa, (960, 640), "a página com 960 × 640")
        self.assertEqual(self.tela.janela_ativa(), janela)
        # No client places itself on Wayland: sway centres a new floating window, title bar included.
        x, y, largura, altura = self.tela.geometria(janela)
        self.assertEqual(largura, 960)
        self.assertGreaterEqual(altura, 640)
        self.assertLessEqual(abs(x + largura / 2 - LARGURA_TELA / 2), 1, (x, y, largura, altura))
        self.assertLessEqual(abs(y + altura / 2 - ALTURA_TELA / 2), 1, (x, y, largura, altura))
        # The minimum holds against the compositor's resize.
        self.assertTrue(self.tela.comando(f"[con_id={janela}] resize set 500 300"))
        self.esperar_interno(programa, (900, 600), "a janela parar no mínimo 900 × 600")
        self.assertNotIn("CRITICAL", programa.stderr())

    def test_tela_cheia_e_minimo_do_pdv(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa = self.iniciar(self.configuracao(pdv.origem()))
        janela = programa.janela()
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        self.assertEqual(programa.invocar("pdv_aberto", {"autostart": True}), ("ok", None))
        # sway has no maximised state; the PDV minimum still holds.
        self.assertTrue(self.tela.comando(f"[con_id={janela}] resize set 500 300"))
        self.esperar_interno(programa, (900, 640), "a janela parar no mínimo 900 × 640")
        for dentro in (True, False):
            self.assertEqual(programa.invocar("alternar_tela_cheia"), ("ok", None))
            esperar(lambda: self.tela.tela_cheia(janela) == dentro, 10, descricao=f"tela cheia {dentro}")
        self.assertNotIn("CRITICAL", programa.stderr())


class TestInstanciaWayland(CasoWayland):
    def setUp(self):
        self.lancador_aberto = None

    def abrir_lancador(self, primeiro):
        """The launcher's window opens and takes the focus from the program's."""
        lancador = Lancador(self.tela)
        self.addCleanup(lancador.parar)
        esperar(lambda: self.tela.janela_ativa() == lancador.janela, 10, descricao="o lançador ficar ativo")
        self.assertNotEqual(self.tela.janela_ativa(), primeiro.janela())
        return lancador

    def test_segundo_inicio_com_o_token_do_lancador_traz_a_janela(self):
        # A launcher passes its token in XDG_ACTIVATION_TOKEN, and GLib's in DESKTOP_STARTUP_ID too;
        # one that gives only the second is read the same way.
        for variavel in ("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"):
            with self.subTest(variavel=variavel):
                pastas = self.pastas()
                configuracao = self.configuracao(self.porta_muda().origem())
                primeiro = self.iniciar(configuracao, pastas)
                lancador = self.abrir_lancador(primeiro)
                segundo = self.iniciar(configuracao, pastas, esperar_janela=False,
                                       env={variavel: lancador.token()})
                self.assertEqual(segundo.esperar_fim(20), 0, segundo.stderr())
                esperar(lambda: self.tela.janela_ativa() == primeiro.janela(), 10,
                        descricao="a janela do programa ficar ativa")
                self.assertEqual(processos_do_executavel(pastas.runtime), [primeiro.pid])
                primeiro.parar()

    def test_segundo_inicio_sem_token_nao_toma_o_foco(self):
        pastas = self.pastas()
        configuracao = self.configuracao(self.porta_muda().origem())
        primeiro = self.iniciar(configuracao, pastas)
        lancador = self.abrir_lancador(primeiro)
        segundo = self.iniciar(configuracao, pastas, esperar_janela=False)
        self.assertEqual(segundo.esperar_fim(20), 0, segundo.stderr())
        self.assertNotIn("did not answer", segundo.stderr())
        # The probe's answer comes from the loop after the hand-over's task has run; the focus is still
        # where the user left it: sway refuses the token GTK asks for from the window's own last input.
        self.esperar_pagina_inicial(primeiro)
        self.assertEqual(self.tela.janela_ativa(), lancador.janela)
        self.assertEqual(processos_do_executavel(pastas.runtime), [primeiro.pid])


class TestBandejaWayland(CasoWayland):
    def test_sem_hospedeiro_nao_ha_reserva_x11_e_o_icone_chega_com_o_painel(self):
        barramento = BarramentoComBandeja(com_observador=False)
        self.addCleanup(barramento.parar)
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()), env=barramento.env)
        self.esperar_pagina_inicial(programa)
        # A panel that starts after the program: the item registers with it.
        barramento.iniciar_observador()
        item = barramento.esperar_item()
        self.assertEqual(barramento.propriedade(item, "Id"), "zozoza-pdv")
        self.assertTrue(programa.vivo())
        self.assertNotIn("CRITICAL", programa.stderr())

    def test_itens_que_trazem_a_janela_tomam_o_foco_com_o_token_do_hospedeiro(self):
        # GNOME's tray host hands the item a token of the user's click just before the click itself; the
        # window these items bring forward takes the focus with it (the keys go to the full-screen window).
        barramento = BarramentoComBandeja()
        self.addCleanup(barramento.parar)
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()), env=barramento.env)
        janela = programa.janela()
        self.esperar_pagina_inicial(programa)
        item = barramento.esperar_item()
        menu = MenuExportado(barramento, item)
        itens = (("Abrir o Zozoza PDV", False), ("Recarregar o PDV", False), ("Tela cheia (F11)", True))
        for rotulo, tela_cheia in itens:
            with self.subTest(rotulo=rotulo):
                lancador = Lancador(self.tela)
                self.addCleanup(lancador.parar)
                esperar(lambda: self.tela.janela_ativa() == lancador.janela, 10, descricao="o lançador ficar ativo")
                barramento.dar_token(item, lancador.token())
                menu.clicar(rotulo)
                esperar(lambda: self.tela.janela_ativa() == janela, 10, descricao="a janela do programa ficar ativa")
                esperar(lambda: self.tela.tela_cheia(janela) == tela_cheia, 10, descricao=f"tela cheia {tela_cheia}")
        self.assertNotIn("CRITICAL", programa.stderr())


if __name__ == "__main__":
    unittest.main()
