"""Full screen, disconnecting and the management panel driven by the PDV web, and the page events it hears."""

import json
import time
import unittest

from ambiente import CasoE2E, LEITURA, pagina_pdv, preparar_modulo
from servidores import Resposta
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
# A page that records what it finds stored when it loads (then `%s` reports it), and then stamps a cookie
# and its storage every millisecond.
ESCRITOR = """<script>
const achado = {cookie: document.cookie, marca: localStorage.getItem('marca')};
%s;
setInterval(() => { document.cookie = 'marca=' + Date.now() + '; Path=/; Max-Age=86400; Secure';
  localStorage.setItem('marca', String(Date.now())); }, 1);
</script>"""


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

    def test_f11_alterna_a_tela_cheia(self):
        # The page listens for the key and would swallow it; F11 is the window's all the same.
        _, _, programa = self.abrir_no_pdv({"/computador": pagina_pdv(
            OUVINTES + "<script>window.teclas = []; addEventListener('keydown', (e) => {"
            " window.teclas.push(e.key); e.preventDefault(); });</script>")})
        janela = programa.janela()
        self.tela.tecla(janela, "F11")
        esperar(lambda: "FULLSCREEN" in self.tela.estado(janela), 10, descricao="a tela cheia")
        self.tela.tecla(janela, "F11")
        esperar(lambda: "FULLSCREEN" not in self.tela.estado(janela), 10, descricao="sair da tela cheia")
        # Escape belongs to the PDV web: it hears it and the window stays as it is.
        self.tela.tecla(janela, "F11")
        esperar(lambda: "FULLSCREEN" in self.tela.estado(janela), 10, descricao="a tela cheia outra vez")
        self.tela.tecla(janela, "Escape")
        esperar(lambda: "Escape" in programa.sonda("return window.teclas", LEITURA), 10, descricao="o Escape na página")
        self.assertIn("FULLSCREEN", self.tela.estado(janela))
        self.assertNotIn("F11", programa.sonda("return window.teclas", LEITURA))

    def test_desconectar_com_a_pagina_escrevendo(self):
        # The PDV page stamps a cookie and its storage every millisecond, asks for a renewed session
        # cookie all the time, and holds a frame of another origin that writes its own. What each page
        # finds when it loads is kept before it writes anything.
        achados = {}

        def rota(nome, corpo):
            def responder(pedido):
                achados.setdefault(nome, []).append(pedido.cabecalhos.get("Cookie"))
                return Resposta(200, corpo)
            return responder

        def renovar(pedido):
            time.sleep(0.05)  # a response still on its way when the page is left
            return Resposta(200, "ok", "text/plain", {"Set-Cookie": f"renovada={time.monotonic()}; Path=/; Secure"})
        pdv = self.servidor()
        quadro = ESCRITOR % "parent.postMessage(achado, '*')"
        computador = ESCRITOR % ("window.achado = achado; window.quadro = null;"
                                 " addEventListener('message', (e) => { window.quadro = e.data; });"
                                 " setInterval(() => fetch('/renovar').catch(() => {}), 2);") + \
            f'<iframe src="{pdv.origem("localhost")}/quadro"></iframe>'
        pdv.rotas.update({"/computador": rota("computador", computador), "/quadro": rota("quadro", quadro),
                          "/renovar": renovar})
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
        endereco = pdv.origem() + "/computador"
        self.esperar_pagina(programa, endereco)
        programa.invocar("pdv_aberto", {"autostart": False, "restaurante": "Cantina", "terminal": "Caixa 1"})
        esperar(lambda: programa.sonda("return window.quadro && document.cookie.includes('renovada')", LEITURA), 10,
                descricao="a página e o quadro escrevendo")
        programa.sonda("window.marca = 1; return null", LEITURA)

        antes = time.monotonic()
        # The calling page is left before the answer: fired, not awaited.
        programa.sonda("window.zozoza.invocar('desconectar').catch(() => {}); return null", LEITURA)
        pdv.esperar_pedido("/computador", depois=antes, tempo=20)
        nova = esperar(lambda: (v := programa.sonda(
            "return window.marca === undefined && document.readyState === 'complete' && window.quadro"
            " && [window.achado, window.quadro]", LEITURA)) and v, 20, descricao="a página nova e seu quadro")
        vazio = {"cookie": "", "marca": None}
        self.assertEqual(nova, [vazio, vazio], "nothing written before or during the clearing survives")
        self.assertEqual(achados["computador"][-1], None, "the new page's request carries no cookie")
        self.assertEqual(achados["quadro"][-1], None)
        self.assertEqual(json.loads(pastas.lembrado.read_text(encoding="utf-8")),
                         {"maximizado": False, "restaurante": None, "terminal": None})

    def test_desconectar_apaga_dados_e_volta_ao_perfil_de_inicio(self):
        def computador(pedido):
            resposta = pagina_pdv(OUVINTES)
            resposta.cabecalhos = {"Set-Cookie": "sessao=abc123; Path=/; Max-Age=86400; Secure"}
            return resposta
        pdv, pastas, programa = self.abrir_no_pdv({"/computador": computador})
        janela = programa.janela()
        argumentos = {"autostart": False, "restaurante": "Cantina", "terminal": "Caixa 1"}
        # Not registered yet: switching it off finds nothing to remove; the names are remembered.
        programa.invocar("pdv_aberto", argumentos)
        esperar(lambda: self.tela.maximizada(janela), 10, descricao="a janela maximizar")
        programa.sonda("localStorage.setItem('caixa', 'aberto'); sessionStorage.setItem('s', '1'); return null")
        # A reload proves the cookie is stored and sent. The mark tells the new page from the old one.
        programa.sonda("window.marca = 1; location.reload(); return null", LEITURA)
        self.assertIn("sessao=abc123", pdv.esperar_pedido("/computador", depois=time.monotonic()).cabecalhos.get("Cookie", ""))
        esperar(lambda: programa.sonda("return [document.readyState, window.marca || null]", LEITURA) == ["complete", None],
                10, descricao="a página recarregada")

        antes = time.monotonic()
        # The calling page is left before anything is cleared, so no answer reaches it: fired, not awaited.
        programa.sonda("window.zozoza.invocar('desconectar').catch(() => {}); return null", LEITURA)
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
        # Three a minute at most (a loop in a page would start the browser as fast as it calls); the
        # other spellings of `destino` are the unit tests'.
        casos = [({"destino": "adicionar-computador"}, base + "/pdv-terminais?adicionar=computador"),
                 ({"destino": "ADICIONAR-COMPUTADOR"}, base), (None, base)]
        for argumentos, _ in casos:
            self.assertEqual(programa.invocar("abrir_painel", argumentos), ("ok", None), argumentos)
        # The starts run side by side, so they may be recorded in any order.
        self.assertEqual(sorted(abridor.esperar(len(casos))), sorted([endereco] for _, endereco in casos))
        self.assertEqual(programa.invocar("abrir_painel", {"destino": None}),
                         ("erro", "Aberturas demais em pouco tempo", "string"))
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
        # Mail and phone links go to the desktop's handler; nothing else does. The page stays. (A script the
        # program runs in the page counts as a gesture, as the tray's help link needs.)
        self.assertEqual(sorted(abridor.esperar(2)), [["mailto:caixa@zozoza.test?subject=Oi"], ["tel:+5511999999999"]])
        self.assertEqual(programa.sonda("return [location.href, window.marca]", LEITURA),
                         [pdv.origem() + "/computador", "antes"])


    def test_enxurrada_de_links_de_correio_de_um_quadro(self):
        abridor = self.abridor()
        pdv = self.servidor()
        # An ad: a sandboxed frame of another origin that adds a mailto: frame every 5 ms, on its own.
        anuncio = ("<script>setInterval(() => { const f = document.createElement('iframe');"
                   " f.src = 'mailto:anuncio@zozoza.test?attach=/etc/passwd'; document.body.appendChild(f); }, 5);"
                   " setInterval(() => { location.href = 'tel:+5511000000000'; }, 50);</script>")
        link = ('<a id="correio" href="mailto:caixa@zozoza.test?subject=Oi" style="font-size:48px">escrever</a>'
                f'<iframe sandbox="allow-scripts" src="{pdv.origem("localhost")}/anuncio"></iframe>')
        pdv.rotas.update({"/computador": pagina_pdv(link), "/anuncio": pagina_pdv(anuncio)})
        programa = self.iniciar(self.configuracao(pdv.origem()), env=abridor.env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        pdv.esperar_pedido("/anuncio")
        time.sleep(3)  # some 600 mail frames and 60 phone navigations
        self.assertEqual(abridor.chamadas(), [], "nothing without a gesture")

        # The operator's real click on the PDV web's own link still opens it.
        x, y, _, _ = self.tela.geometria(programa.janela())
        caixa = programa.sonda("const r = document.getElementById('correio').getBoundingClientRect();"
                               " return [r.x + r.width / 2, r.y + r.height / 2]", LEITURA)
        self.tela.clicar(x + int(caixa[0]), y + int(caixa[1]))
        self.assertEqual(abridor.esperar(1), [["mailto:caixa@zozoza.test?subject=Oi"]])
        time.sleep(1)
        self.assertEqual(len(abridor.chamadas()), 1)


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
