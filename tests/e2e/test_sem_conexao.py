"""The start page's no-connection screen: which case it shows, its countdown, and its retries."""

import json
import threading
import time
import unittest

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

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
        """The distinct countdown texts seen, in order, until `ate` shows up, in one document: a start page
        made anew (the recovery from a page process the engine ended, which a crowded machine sees) starts
        its countdown afresh, and what the earlier document showed no longer counts."""
        vistos = []

        def ver():
            atual = self.ler_pagina_inicial(programa)["contagem"]
            if not atual:  # no start page at that moment, or a new one before its first tick
                vistos.clear()
                return False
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

    def test_pdv_que_nao_responde_e_cortado_no_limite(self):
        # The PDV port takes the connection and never answers; the probe gives up after its 8 s.
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()))
        self.esperar_pagina_inicial(programa)
        inicio = time.monotonic()
        self.assertEqual(self.ler_pagina_inicial(programa)["ativas"], ["abrindo"])
        pagina = self.esperar_caso(programa, "computador", tempo=20)
        self.assertGreater(time.monotonic() - inicio, 6.5)
        self.assert_caso(programa, pagina, "computador")

    def test_tudo_fora_mostra_computador_e_tenta_de_novo_em_10_s(self):
        # The retry's answer is held until the test has read the page, so what the page shows when the
        # retry arrives says when it was made, however late the test's own reads come on a busy machine.
        solto = threading.Event()
        self.addCleanup(solto.set)

        def computador(pedido):
            solto.wait(30)
            return pagina_pdv()
        pdv = self.servidor({"/computador": computador}, ativo=False)  # refuses until activated
        programa = self.iniciar(self.configuracao(pdv.origem()))
        pagina = self.esperar_caso(programa, "computador")
        self.assert_caso(programa, pagina, "computador")
        self.assertEqual(self.observar_contagem(programa, contagem(8)), [contagem(10), contagem(9), contagem(8)])

        pdv.ativar()
        pdv.esperar_pedido("/computador", tempo=15)
        # The retry waits for the countdown: it comes from the tick that reached 0 s, not at once.
        self.assertEqual(self.ler_pagina_inicial(programa)["contagem"], contagem(0))
        solto.set()
        self.esperar_pagina(programa, pdv.origem() + "/computador")


if __name__ == "__main__":
    unittest.main()
