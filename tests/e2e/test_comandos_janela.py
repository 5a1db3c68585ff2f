"""Full screen, disconnecting and the management panel driven by the PDV web, and the page events it hears."""

import json
import time
import unittest

from ambiente import CasoE2E, LEITURA, pagina_pdv, preparar_modulo
from tela import ALTURA_TELA, LARGURA_TELA, esperar

setUpModule = preparar_modulo

FOLGA_CENTRO = 40

# The PDV web's side of the page events: everything heard, with the detail's JavaScript type.
OUVINTES = """<script>
window.recebidos = [];
for (const nome of ['zozoza-pdv-app', 'zozoza-pdv-atualizacao', 'zozoza-pdv-progresso'])
  window.addEventListener(nome, (e) => window.recebidos.push([nome, typeof e.detail, e.detail]));
</script>"""
LER_RECEBIDOS = "return window.recebidos || null"


class TestComandosDeJanela(CasoE2E):
    def abrir_no_pdv(self, rotas=None, env=None):
        pdv = self.servidor({"/computador": pagina_pdv(OUVINTES), **(rotas or {})})
        pastas = self.pastas()
        configuracao = self.configuracao(pdv.origem())
        configuracao["painel"] = "https://painel.zozoza.test"
        programa = self.iniciar(configuracao, pastas, env=env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        return pdv, pastas, programa

    def test_alternar_tela_cheia_duas_vezes_volta_ao_modo(self):
        _, _, programa = self.abrir_no_pdv()
        janela = programa.janela()
        self.assertNotIn("FULLSCREEN", self.tela.estado(janela))
        self.assertEqual(programa.invocar("alternar_tela_cheia"), ("ok", None))
        esperar(lambda: "FULLSCREEN" in self.tela.estado(janela), 10, descricao="a tela cheia")
        esperar(lambda: self.tela.geometria(janela)[2:] == (LARGURA_TELA, ALTURA_TELA), 10,
                descricao="a janela cobrir a tela")
        self.assertEqual(programa.invocar("alternar_tela_cheia"), ("ok", None))
        esperar(lambda: "FULLSCREEN" not in self.tela.estado(janela), 10, descricao="sair da tela cheia")
        esperar(lambda: self.tela.geometria(janela)[2:] == (960, 640), 10, descricao="o tamanho de antes")

    def test_desconectar_apaga_dados_e_volta_ao_perfil_de_inicio(self):
        def computador(pedido):
            resposta = pagina_pdv(OUVINTES)
            resposta.cabecalhos = {"Set-Cookie": "sessao=abc123; Path=/; Max-Age=86400; Secure"}
            return resposta
        pdv, pastas, programa = self.abrir_no_pdv({"/computador": computador})
        janela = programa.janela()
        argumentos = {"autostart": False, "restaurante": "Cantina", "terminal": "Caixa 1"}
        # Not registered yet, so switching it off fails; the names are remembered all the same.
        programa.invocar("pdv_aberto", argumentos)
        esperar(lambda: self.tela.maximizada(janela), 10, descricao="a janela maximizar")
        programa.sonda("localStorage.setItem('caixa', 'aberto'); sessionStorage.setItem('s', '1'); return null")
        # A reload proves the cookie is stored and sent. The mark tells the new page from the old one.
        programa.sonda("window.marca = 1; location.reload(); return null", LEITURA)
        self.assertIn("sessao=abc123", pdv.esperar_pedido("/computador", depois=time.monotonic()).cabecalhos.get("Cookie", ""))
        esperar(lambda: programa.sonda("return [document.readyState, window.marca || null]", LEITURA) == ["complete", None],
                10, descricao="a página recarregada")

        antes = time.monotonic()
        # Answered once the data is gone, just after the navigation that replaces this page has started: the
        # answer and the new page race to the web process, so the calling page may be gone before the answer
        # reaches it. Either it reads null, or its call was cut by its own unloading; the effects below count.
        resposta = programa.invocar("desconectar")
        self.assertIn(resposta, [("ok", None), ("erro", "falha na ponte de comandos: Load failed", "string")])
        pedido = pdv.esperar_pedido("/computador", depois=antes)
        self.assertNotIn("Cookie", pedido.cabecalhos, "the PDV web's next request carries no cookie")
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        self.assertEqual(programa.sonda("return [localStorage.getItem('caixa'), sessionStorage.getItem('s')]"),
                         [None, None])
        self.assertEqual(json.loads(pastas.lembrado.read_text(encoding="utf-8")),
                         {"maximizado": False, "restaurante": None, "terminal": None})
        x, y, largura, altura = esperar(
            lambda: not self.tela.maximizada(janela) and (g := self.tela.geometria(janela))[2:] == (960, 640) and g,
            10, descricao="960 × 640, não maximizada")
        self.assertLessEqual(abs(x + largura / 2 - LARGURA_TELA / 2), FOLGA_CENTRO)
        self.assertLessEqual(abs(y + altura / 2 - ALTURA_TELA / 2), FOLGA_CENTRO)
        self.assertEqual(self.tela.tamanho_minimo(janela), (900, 600))

    def test_abrir_painel_pelo_abridor_do_sistema(self):
        abridor = self.abridor()
        _, _, programa = self.abrir_no_pdv(env=abridor.env)
        base = "https://painel.zozoza.test"
        casos = [({"destino": "adicionar-computador"}, base + "/pdv-terminais?adicionar=computador"),
                 ({"destino": "ADICIONAR-COMPUTADOR"}, base), ({"destino": ""}, base),
                 ({"destino": None}, base), (None, base)]
        for argumentos, _ in casos:
            self.assertEqual(programa.invocar("abrir_painel", argumentos), ("ok", None), argumentos)
        self.assertEqual(abridor.esperar(len(casos)), [[endereco] for _, endereco in casos])
        estado, texto, _ = programa.invocar("abrir_painel", {"destino": 5})
        self.assertEqual(estado, "erro")
        self.assertTrue(texto.startswith("invalid args `destino` for command `abrir_painel`"), texto)
        time.sleep(0.5)
        self.assertEqual(len(abridor.chamadas()), len(casos), "a refused call starts nothing")


    def test_enderecos_que_a_vista_nao_mostra(self):
        abridor = self.abridor()
        pdv, _, programa = self.abrir_no_pdv(env=abridor.env)
        programa.sonda("window.marca = 'antes'; return null", LEITURA)
        for endereco in ("smb://192.0.2.1/compartilhado", "mailto:caixa@zozoza.test?subject=Oi", "tel:+5511999999999"):
            programa.sonda(f"location.href = {json.dumps(endereco)}; return null", LEITURA)
        # Mail and phone links go to the desktop's handler; nothing else does. The page stays.
        self.assertEqual(abridor.esperar(2), [["mailto:caixa@zozoza.test?subject=Oi"], ["tel:+5511999999999"]])
        self.assertEqual(programa.sonda("return [location.href, window.marca]", LEITURA),
                         [pdv.origem() + "/computador", "antes"])


class TestEventosDaPagina(CasoE2E):
    def test_eventos_chegam_ao_pdv_com_o_tipo_do_detalhe(self):
        pdv = self.servidor({"/computador": pagina_pdv(OUVINTES), "/fundo/pagina": pagina_pdv(OUVINTES)})
        programa = self.iniciar(self.configuracao(pdv.origem()))
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        programa.evento("zozoza-pdv-progresso", "42")
        programa.evento("zozoza-pdv-atualizacao", '"0.2.0"')
        esperado = [["zozoza-pdv-progresso", "number", 42], ["zozoza-pdv-atualizacao", "string", "0.2.0"]]
        esperar(lambda: programa.sonda(LER_RECEBIDOS, LEITURA) == esperado, 10, descricao="os dois eventos")
        # A deeper page of the PDV web hears them too.
        programa.sonda(f"location.href = {json.dumps(pdv.origem() + '/fundo/pagina')}; return null", LEITURA)
        self.esperar_pagina(programa, pdv.origem() + "/fundo/pagina")
        programa.evento("zozoza-pdv-progresso", "7")
        esperar(lambda: programa.sonda(LER_RECEBIDOS, LEITURA) == [["zozoza-pdv-progresso", "number", 7]], 10,
                descricao="o evento na página mais funda")

    def assert_nada_despachado(self, programa):
        programa.sonda(OUVINTES_SCRIPT, LEITURA)
        programa.evento("zozoza-pdv-progresso", "42")
        programa.evento("zozoza-pdv-atualizacao", '"0.2.0"')
        time.sleep(1.0)  # they would have arrived by now: they go out through the event loop at once
        self.assertEqual(programa.sonda(LER_RECEBIDOS, LEITURA), [])

    def test_nada_na_pagina_inicial(self):
        # A PDV web that never answers keeps the start page up.
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()))
        self.esperar_pagina_inicial(programa)
        self.assert_nada_despachado(programa)

    def test_nada_no_host_do_pdv_por_http_ou_em_outro_host(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        http = self.servidor({"/computador": pagina_pdv()}, tls=False)
        programa = self.iniciar(self.configuracao(pdv.origem()))
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        # The PDV host over plain HTTP, then the same server under another host name.
        for fora in (http.origem() + "/computador", pdv.origem("localhost") + "/computador"):
            programa.sonda(f"location.href = {json.dumps(fora)}; return null", LEITURA)
            self.esperar_pagina(programa, fora)
            self.assert_nada_despachado(programa)


OUVINTES_SCRIPT = """
window.recebidos = [];
for (const nome of ['zozoza-pdv-app', 'zozoza-pdv-atualizacao', 'zozoza-pdv-progresso'])
  window.addEventListener(nome, (e) => window.recebidos.push([nome, typeof e.detail, e.detail]));
return null;
"""


if __name__ == "__main__":
    unittest.main()
