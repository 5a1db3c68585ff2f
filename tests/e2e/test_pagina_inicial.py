"""The start page in the real window: the remembered names under the logo, and moving to the PDV web."""

import time
import unittest

from ambiente import PAGINA_INICIAL, CasoE2E, pagina_pdv, preparar_modulo
from programa import TITULO
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

PADRAO = {"maximizado": False, "restaurante": None, "terminal": None}


class TestNomesLembrados(CasoE2E):
    CASOS_ARQUIVO = [
        # (lembrado.json, line under the logo, what the page's `lembrado` answers)
        (None, "", PADRAO),
        ('{"maximizado":false,"restaurante":"Cantina","terminal":null}', "Cantina",
         {"maximizado": False, "restaurante": "Cantina", "terminal": None}),
        ('{"maximizado":true,"restaurante":"Cantina da Sé","terminal":"Caixa 1"}', "Cantina da Sé · Caixa 1",
         {"maximizado": True, "restaurante": "Cantina da Sé", "terminal": "Caixa 1"}),
        (' {"terminal":"Caixa 2","extra":[1,{"a":2}],"restaurante":"","maximizado":false}\n', "Caixa 2",
         {"maximizado": False, "restaurante": "", "terminal": "Caixa 2"}),
        # Without `maximizado` the whole file is ignored.
        ('{"restaurante":"Cantina","terminal":"Caixa 1"}', "", PADRAO),
        ('{"maximizado":"true","restaurante":"Cantina","terminal":"Caixa 1"}', "", PADRAO),
    ]

    def test_linha_sob_o_logo_mostra_os_nomes_lembrados(self):
        # The PDV port hangs, so the opening screen stays up while the names are read.
        origem = self.porta_muda().origem()
        for arquivo, esperado, registro in self.CASOS_ARQUIVO:
            with self.subTest(arquivo=arquivo):
                pastas = self.pastas()
                if arquivo is not None:
                    pastas.escrever_lembrado(arquivo)
                programa = self.iniciar(self.configuracao(origem), pastas)
                self.esperar_pagina_inicial(programa)
                self.assertEqual(programa.invocar("lembrado"), ("ok", registro))
                if esperado:
                    esperar(lambda: self.ler_pagina_inicial(programa)["quem"] == esperado, 10,
                            descricao=f"a linha mostrar {esperado!r}")
                else:
                    time.sleep(1)  # the page's own call went first; give its answer time to land
                pagina = self.ler_pagina_inicial(programa)
                self.assertEqual(pagina["quem"], esperado)
                self.assertEqual(pagina["ativas"], ["abrindo"])
                programa.parar()


class TestIdaAoPdv(CasoE2E):
    def test_pdv_que_responde_recebe_a_janela(self):
        # Any HTTP answer counts as the PDV web answering, an error status too; a 500 page is then not
        # shown, but taken for the PDV web being out of service.
        for status in (200, 500):
            with self.subTest(status=status):
                pagina = pagina_pdv()
                pdv = self.servidor({"/computador": Resposta(status, pagina.corpo)})
                programa = self.iniciar(self.configuracao(pdv.origem()))
                janela = programa.janela()
                if status == 500:
                    esperar(lambda: self.ler_pagina_inicial(programa)["endereco"] == PAGINA_INICIAL + "?sem-conexao",
                            20, 0.1, "a tela sem conexão")
                    programa.parar()
                    continue
                self.esperar_pagina(programa, pdv.origem() + "/computador")
                self.assertEqual(programa.sonda("return document.getElementById('pdv').textContent"),
                                 "PDV de teste")
                self.assertEqual(self.tela.janelas_do_processo(programa.pid), [janela])
                self.assertEqual(self.tela.titulo(janela), TITULO)
                programa.parar()


if __name__ == "__main__":
    unittest.main()
