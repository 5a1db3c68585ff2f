"""The main window's two size profiles, on a real window manager, across restarts."""

import json
import unittest

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from programa import TITULO
from tela import ALTURA_TELA, LARGURA_TELA, esperar

setUpModule = preparar_modulo

FOLGA_CENTRO = 40  # the window manager centres the frame, title bar included, not the inner area


class TestPerfisDaJanela(CasoE2E):
    def assert_centrada(self, geometria):
        x, y, largura, altura = geometria
        self.assertLessEqual(abs(x + largura / 2 - LARGURA_TELA / 2), FOLGA_CENTRO, geometria)
        self.assertLessEqual(abs(y + altura / 2 - ALTURA_TELA / 2), FOLGA_CENTRO, geometria)

    def assert_nao_encolhe_abaixo(self, janela, minimo):
        self.tela.redimensionar(janela, minimo[0] - 300, minimo[1] - 200)
        # The request is clamped, not refused: the window ends at its minimum.
        esperar(lambda: self.tela.geometria(janela)[2:] == minimo, 5,
                descricao=f"a janela parar em {minimo} ao ser encolhida")

    def test_primeira_abertura_no_perfil_de_inicio(self):
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()), pastas)
        janela = programa.janela()
        self.assertEqual(self.tela.titulo(janela), TITULO)
        # Polled: the window manager may still be placing it right after it maps.
        geometria = esperar(lambda: (g := self.tela.geometria(janela))[2:] == (960, 640) and g, 5,
                            descricao="o tamanho interno 960 × 640")
        self.assert_centrada(geometria)
        self.assertFalse(self.tela.maximizada(janela))
        self.assertEqual(self.tela.tamanho_minimo(janela), (900, 600))
        self.esperar_pagina_inicial(programa)
        self.assert_nao_encolhe_abaixo(janela, (900, 600))
        self.assertFalse(pastas.lembrado.exists(), "abrir a janela não deve gravar o terminal lembrado")

    def test_depois_de_pdv_aberto_reabre_maximizada_com_minimo_maior(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        pastas = self.pastas()
        configuracao = self.configuracao(pdv.origem())
        programa = self.iniciar(configuracao, pastas)
        janela = programa.janela()
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        self.assertFalse(self.tela.maximizada(janela))

        argumentos = {"autostart": True, "restaurante": "Cantina", "terminal": "Caixa 1"}
        self.assertEqual(programa.invocar("pdv_aberto", argumentos), ("ok", None))
        # The profile switches at once, in the running window.
        esperar(lambda: self.tela.maximizada(janela), 10, descricao="a janela maximizar após pdv_aberto")
        # GTK hands the new size hints to the window manager at its next layout, which may come after the
        # window manager has maximised the window.
        esperar(lambda: self.tela.tamanho_minimo(janela) == (900, 640), 10, descricao="o mínimo do perfil do PDV")
        self.assertEqual(pastas.lembrado.read_bytes(),
                         b'{"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"}')

        self.tela.fechar(janela)
        self.assertEqual(programa.esperar_fim(), 0)

        segundo = self.iniciar(configuracao, pastas)
        janela = segundo.janela()
        esperar(lambda: self.tela.maximizada(janela), 10, descricao="a janela abrir maximizada")
        self.assertEqual(self.tela.titulo(janela), TITULO)
        self.assertEqual(self.tela.tamanho_minimo(janela), (900, 640))
        x, y, largura, altura = self.tela.geometria(janela)
        self.assertEqual(largura, LARGURA_TELA)
        self.assertGreater(altura, ALTURA_TELA - 60)
        # Restored by hand, it still cannot go below the PDV minimum.
        self.tela.rodar("wmctrl", "-i", "-r", hex(janela), "-b", "remove,maximized_vert,maximized_horz")
        esperar(lambda: not self.tela.maximizada(janela), 5, descricao="a janela sair do estado maximizado")
        self.assert_nao_encolhe_abaixo(janela, (900, 640))
        # Opening and restoring the window leave the record as the PDV web set it.
        self.assertEqual(json.loads(pastas.lembrado.read_text(encoding="utf-8"))["maximizado"], True)

    def test_maximizar_a_mao_nao_muda_o_perfil_do_proximo_inicio(self):
        pastas = self.pastas()
        configuracao = self.configuracao(self.porta_muda().origem())
        programa = self.iniciar(configuracao, pastas)
        janela = programa.janela()
        self.tela.maximizar(janela)
        esperar(lambda: self.tela.maximizada(janela), 5, descricao="a janela maximizar a mão")
        self.tela.fechar(janela)
        self.assertEqual(programa.esperar_fim(), 0)

        segundo = self.iniciar(configuracao, pastas)
        janela = segundo.janela()
        esperar(lambda: self.tela.geometria(janela)[2:] == (960, 640), 5, descricao="o tamanho de início")
        self.assertFalse(self.tela.maximizada(janela))
        self.assertEqual(self.tela.tamanho_minimo(janela), (900, 600))
        self.assertFalse(pastas.lembrado.exists())


if __name__ == "__main__":
    unittest.main()
