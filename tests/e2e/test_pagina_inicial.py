"""The start page in the real window: remembered names, moving to the PDV web, and the no-connection cases."""

import json
import time
import unittest

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from programa import TITULO
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

PADRAO = {"maximizado": False, "restaurante": None, "terminal": None}
CASOS = {
    "computador": ("Este computador está sem internet",
                   "Confira o cabo ou o Wi-Fi. A gente tenta de novo sozinho a cada 10 segundos.", 10),
    "zozoza": ("A Zozoza está com instabilidade",
               "A internet deste computador está funcionando. O problema é do nosso lado e a equipe já está "
               "resolvendo.", 20),
}
CAIXA = ("O que ainda funciona", "Sem internet, o PDV não abre e não registra vendas novas. A Vazeze Zuvuzuvez "
         "termina de imprimir o que já estava na fila. Se precisar vender agora, use a maquininha e anote para "
         "lançar depois.")
# Is some visible element's text exactly this one?
TEXTO_VISIVEL = """
const alvo = %s;
return [...document.querySelectorAll('body *')].some((e) =>
  e.children.length === 0 && e.textContent.trim() === alvo && e.getClientRects().length > 0);
"""


def contagem(segundos):
    return f"Tentando de novo em {segundos} s"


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
        # Any HTTP answer counts as the PDV web answering, an error status too.
        for status in (200, 500):
            with self.subTest(status=status):
                pagina = pagina_pdv()
                pdv = self.servidor({"/computador": Resposta(status, pagina.corpo)})
                programa = self.iniciar(self.configuracao(pdv.origem()))
                janela = programa.janela()
                self.esperar_pagina(programa, pdv.origem() + "/computador")
                self.assertEqual(programa.sonda("return document.getElementById('pdv').textContent"),
                                 "PDV de teste")
                self.assertEqual(self.tela.janelas_do_processo(programa.pid), [janela])
                self.assertEqual(self.tela.titulo(janela), TITULO)
                programa.parar()


class TestSemConexao(CasoE2E):
    def esperar_caso(self, programa, caso, tempo=20.0):
        titulo, _, _ = CASOS[caso]
        return esperar(lambda: (p := self.ler_pagina_inicial(programa))["titulo"] == titulo
                       and "sem-internet" in p["ativas"] and p, tempo, 0.05, f"o caso {caso}")

    def assert_caso(self, programa, pagina, caso):
        titulo, texto, _ = CASOS[caso]
        self.assertEqual(pagina["ativas"], ["sem-internet"])
        self.assertEqual((pagina["titulo"], pagina["texto"]), (titulo, texto))
        for parte in CAIXA:
            self.assertTrue(programa.sonda(TEXTO_VISIVEL % json.dumps(parte)), f"texto visível: {parte}")

    def observar_contagem(self, programa, ate):
        """The distinct countdown texts seen, in order, until `ate` shows up."""
        vistos = []

        def ver():
            atual = self.ler_pagina_inicial(programa)["contagem"]
            if not vistos or vistos[-1] != atual:
                vistos.append(atual)
            return atual == ate
        esperar(ver, 10, 0.05, f"a contagem chegar a {ate!r}")
        return vistos

    def test_pdv_fora_com_internet_mostra_zozoza(self):
        # Each row: which internet probes answer. One answering probe is enough.
        for primeira, segunda in ((True, True), (False, True)):
            with self.subTest(primeira=primeira, segunda=segunda):
                sondas = self.servidor({"/generate_204": Resposta(204), "/cdn-cgi/trace": Resposta(200, "ok")})
                fora = self.porta_fechada().origem()
                enderecos = [(sondas.origem() if primeira else fora) + "/generate_204",
                             (sondas.origem() if segunda else fora) + "/cdn-cgi/trace"]
                programa = self.iniciar(self.configuracao(self.porta_fechada().origem(), enderecos))
                pagina = self.esperar_caso(programa, "zozoza")
                self.assert_caso(programa, pagina, "zozoza")
                vistos = self.observar_contagem(programa, contagem(18))
                self.assertEqual(vistos, [contagem(20), contagem(19), contagem(18)])
                # The second probe is asked only when the first does not answer.
                self.assertEqual(bool(sondas.pedidos_de("/cdn-cgi/trace")), not primeira)
                programa.parar()

    def test_tentar_agora_faz_nova_tentativa(self):
        sondas = self.servidor({"/generate_204": Resposta(204), "/cdn-cgi/trace": Resposta(200, "ok")})
        enderecos = [sondas.origem() + "/generate_204", sondas.origem() + "/cdn-cgi/trace"]
        programa = self.iniciar(self.configuracao(self.porta_fechada().origem(), enderecos))
        self.esperar_caso(programa, "zozoza")
        self.observar_contagem(programa, contagem(19))
        antes = time.monotonic()
        clicou = programa.sonda("document.getElementById('agora').click();"
                                " return document.getElementById('contagem').textContent")
        self.assertEqual(clicou, "Tentando agora…")
        sondas.esperar_pedido("/generate_204", tempo=10, depois=antes)
        # The attempt fails again and one fresh countdown runs.
        self.assertEqual(self.observar_contagem(programa, contagem(18))[-3:],
                         [contagem(20), contagem(19), contagem(18)])

    def test_dois_toques_seguidos_deixam_uma_so_contagem(self):
        sondas = self.servidor({"/generate_204": Resposta(204), "/cdn-cgi/trace": Resposta(200, "ok")})
        enderecos = [sondas.origem() + "/generate_204", sondas.origem() + "/cdn-cgi/trace"]
        programa = self.iniciar(self.configuracao(self.porta_fechada().origem(), enderecos))
        self.esperar_caso(programa, "zozoza")
        # Half a second apart, so two countdowns left running would interleave their steps.
        programa.sonda("const b = document.getElementById('agora'); b.click();"
                       " await new Promise((r) => setTimeout(r, 500)); b.click(); return null")
        self.observar_contagem(programa, contagem(19))
        inicio = time.monotonic()
        # Two countdowns would step twice a second or jump back.
        vistos = self.observar_contagem(programa, contagem(16))
        self.assertEqual(vistos, [contagem(19), contagem(18), contagem(17), contagem(16)])
        self.assertGreater(time.monotonic() - inicio, 2.5)

    def test_tudo_fora_mostra_computador_e_tenta_de_novo_em_10_s(self):
        pdv = self.servidor({"/computador": pagina_pdv()}, ativo=False)  # refuses until activated
        programa = self.iniciar(self.configuracao(pdv.origem()))
        pagina = self.esperar_caso(programa, "computador")
        apareceu = time.monotonic()
        self.assert_caso(programa, pagina, "computador")
        self.assertEqual(self.observar_contagem(programa, contagem(8)), [contagem(10), contagem(9), contagem(8)])

        pdv.ativar()
        pedido = pdv.esperar_pedido("/computador", tempo=15)
        # The retry waits for the countdown: about 10 s after the screen appeared, not at once.
        self.assertGreater(pedido.quando - apareceu, 8.5)
        self.esperar_pagina(programa, pdv.origem() + "/computador")


if __name__ == "__main__":
    unittest.main()
