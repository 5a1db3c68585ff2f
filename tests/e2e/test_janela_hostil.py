"""The window against a hostile frame inside the PDV web (an ad of another origin) and a PDV web that misbehaves:
no download is written, history cannot bring back the start page, and every useless answer leads back to the
PDV web through the start page's outage screen."""

import threading
import time
from urllib.parse import parse_qs, urlsplit

from ambiente import LEITURA, PAGINA_INICIAL, CasoE2E, pagina_pdv, preparar_modulo
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

PAGINA_SEM_CONEXAO = PAGINA_INICIAL + "?sem-conexao"
ANEXO = {"Content-Disposition": 'attachment; filename="zz-baixado.txt"'}
DOWNLOAD_RECUSADO = "a download was refused"

# The ways a frame of another origin made the engine save a file by itself, each in a frame of its own.
MODOS_DOWNLOAD = {
    "aninhado": '<iframe src="/anexo"></iframe>',
    "navegar": '<script>location.href = "/anexo";</script>',
    "clique": '<a id="a" href="/arquivo" download="zz-baixado-clique.txt">x</a>'
              '<script>document.getElementById("a").click();</script>',
    "blob": '<script>const a = document.createElement("a"); a.download = "zz-baixado-blob.txt";'
            ' a.href = URL.createObjectURL(new Blob(["conteúdo"])); document.body.appendChild(a); a.click();</script>',
    "formulario": '<form id="f" method="post" action="/anexo"><input name="x" value="1"></form>'
                  '<script>document.getElementById("f").submit();</script>',
    "infinito": '<iframe src="/infinito"></iframe>',
}


def pagina_anuncio(pedido):
    modo = parse_qs(urlsplit(pedido.alvo).query).get("modo", [""])[0]
    return Resposta(200, f"<!doctype html><html><body>{MODOS_DOWNLOAD.get(modo, '')}</body></html>")


class FluxoSemFim:
    """An attachment that never ends; records how much was sent and when the client went away."""

    def __init__(self):
        self.enviados = 0
        self.fechado = threading.Event()

    def rota(self, _pedido):
        return Resposta(200, self.pedacos, "application/octet-stream",
                        {"Content-Disposition": 'attachment; filename="zz-baixado-sem-fim.bin"'})

    def pedacos(self):
        bloco = b"\0" * 65536
        try:
            while True:
                yield bloco
                self.enviados += len(bloco)
        finally:
            self.fechado.set()


class TestJanelaHostil(CasoE2E):
    def sondas_que_respondem(self):
        sondas = self.servidor({"/generate_204": Resposta(204), "/cdn-cgi/trace": Resposta(200, "ok")})
        return [sondas.origem() + "/generate_204", sondas.origem() + "/cdn-cgi/trace"]

    def linhas(self, programa, trecho):
        return [linha for linha in programa.stderr().splitlines() if trecho in linha]

    def esperar_linhas(self, programa, trecho, quantas, tempo=30.0):
        return esperar(lambda: len(v := self.linhas(programa, trecho)) >= quantas and v, tempo, 0.1,
                       f"{quantas} linha(s) com {trecho!r}")

    def arquivos_baixados(self, pastas):
        return sorted(str(c) for c in pastas.base.rglob("*zz-baixado*"))

    def test_downloads_recusados_sem_gravar_nada(self):
        anuncio = self.servidor({"/anuncio": pagina_anuncio, "/anexo": Resposta(200, "segredo", "text/plain", ANEXO),
                                 "/arquivo": Resposta(200, "texto", "text/plain")})
        sem_fim = FluxoSemFim()
        anuncio.rotas["/infinito"] = sem_fim.rota
        quadros = "".join(f'<iframe src="{anuncio.origem("localhost")}/anuncio?modo={m}"></iframe>'
                          for m in MODOS_DOWNLOAD)
        # Also the PDV web's own page answered as an attachment after it was shown: nothing saved either.
        pdv = self.servidor({"/computador": pagina_pdv(quadros),
                             "/anexo": Resposta(200, "segredo", "text/plain", ANEXO)})
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        linhas = self.esperar_linhas(programa, DOWNLOAD_RECUSADO, len(MODOS_DOWNLOAD))
        self.assertTrue(sem_fim.fechado.wait(30), "a resposta sem fim não foi interrompida")
        self.assertLess(sem_fim.enviados, 64 * 1024 * 1024, sem_fim.enviados)
        self.assertTrue(all(anuncio.origem("localhost") in linha for linha in linhas), linhas)
        self.assertEqual(self.arquivos_baixados(pastas), [])
        # Nothing in the home folder but the program's own state (its log).
        soltos = [c for c in pastas.home.rglob("*") if c.is_file() and ".local/state" not in str(c)]
        self.assertEqual(soltos, [])
        # The window stayed on the PDV web throughout.
        self.assertEqual(programa.endereco(), pdv.origem() + "/computador")

    def test_historia_nao_volta_a_pagina_inicial(self):
        anuncio = self.servidor({"/anuncio": Resposta(200, "<!doctype html><p>anúncio</p><script>"
                                                           "addEventListener('message', () => history.back());"
                                                           "</script>")})
        pdv = self.servidor({"/computador": pagina_pdv(f'<iframe id="ad" src="{anuncio.origem("localhost")}'
                                                       '/anuncio"></iframe>'),
                             "/outra": pagina_pdv(titulo="outra")})
        programa = self.iniciar(self.configuracao(pdv.origem()))
        endereco = pdv.origem() + "/computador"
        self.esperar_pagina(programa, endereco)
        programa.sonda("window.marca = 'antes'; return null", LEITURA)
        recusas = len(self.linhas(programa, "back to the built-in pages"))
        # From the PDV web's own first screen, and from the ad frame (history is shared with the top).
        programa.sonda("history.back(); return null", LEITURA)
        recusas = self.esperar_linhas(programa, "back to the built-in pages", recusas + 1)
        programa.sonda("document.getElementById('ad').contentWindow.postMessage('voltar', '*'); return null",
                       LEITURA)
        self.esperar_linhas(programa, "back to the built-in pages", len(recusas) + 1)
        self.assertEqual(programa.sonda("return [location.href, window.marca]", LEITURA), [endereco, "antes"])
        # The PDV web's own history still works.
        programa.sonda("location.href = '/outra'; return null", LEITURA)
        self.esperar_pagina(programa, pdv.origem() + "/outra")
        programa.sonda("history.back(); return null", LEITURA)
        self.esperar_pagina(programa, endereco)

    def test_respostas_inuteis_levam_de_volta(self):
        # Each row: what the PDV web answers for /computador at start.
        casos = {
            "204": Resposta(204, ""),
            "anexo": Resposta(200, "<p>x</p>", cabecalhos=ANEXO),
            "octet-stream": Resposta(200, "x", "application/octet-stream"),
            "500": Resposta(500, "<h1>Internal Server Error</h1>"),
            "502": Resposta(502, ""),
            "vazio": Resposta(200, ""),
            # No length given: only the finished load shows the body was empty.
            "vazio-ate-fechar": Resposta(200, lambda: iter(())),
            "vazio-em-pedacos": Resposta(200, lambda: iter([b"0\r\n\r\n"]),
                                         cabecalhos={"Transfer-Encoding": "chunked"}),
        }
        for nome, resposta in casos.items():
            with self.subTest(nome):
                pdv = self.servidor({"/computador": resposta})
                pastas = self.pastas()
                programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
                self.esperar_sem_conexao(programa)
                self.assertEqual(self.arquivos_baixados(pastas), [])
                programa.parar()

    def test_pdv_que_volta_depois_de_500_e_about_blank(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa = self.iniciar(self.configuracao(pdv.origem(), self.sondas_que_respondem()))
        endereco = pdv.origem() + "/computador"
        self.esperar_pagina(programa, endereco)
        for nome, provocar in (("500", "location.reload()"), ("about:blank", "location.href = 'about:blank'")):
            with self.subTest(nome):
                pdv.rotas["/computador"] = Resposta(500, "<h1>erro</h1>") if nome == "500" else pagina_pdv()
                programa.sonda(provocar + "; return null", LEITURA)
                pagina = self.esperar_sem_conexao(programa)
                self.assertEqual(pagina["titulo"], "A Zozoza está com instabilidade")
                pdv.rotas["/computador"] = pagina_pdv()
                # No click: the countdown's next attempt finds it.
                self.esperar_pagina(programa, endereco, tempo=60)

    def esperar_sem_conexao(self, programa, tempo=40.0):
        return esperar(lambda: (p := self.ler_pagina_inicial(programa))["endereco"] == PAGINA_SEM_CONEXAO
                       and p["ativas"] == ["sem-internet"] and p, tempo, 0.1, "a tela sem conexão")

    def test_enderecos_externos_reconstruidos(self):
        abridor = self.abridor()
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa = self.iniciar(self.configuracao(pdv.origem()), env=abridor.env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        # The probe's script counts as a gesture. The refused one goes first: had it opened anything, it would
        # be the first start recorded.
        for endereco in ("mailto:x@y.z&attach=/etc/passwd", "mailto:x@y.z?body=a#&attach=/etc/passwd",
                         "tel:+55 11 9999-0000"):
            programa.sonda(f"location.href = {endereco!r}; return null", LEITURA)
        # The two starts run side by side, so either may be recorded first.
        self.assertEqual(sorted(abridor.esperar(2)), [["mailto:x@y.z?body=a"], ["tel:+55119999-0000"]])

    AJUDA = "mailto:ajuda@zozoza.test?subject=Ajuda"

    def pdv_com_anuncio(self, abridor):
        """The PDV web with its help link, an ad's frame of another origin and a frame of a third origin; and
        a real click on one of them, `altura` down its box."""
        pdv = self.servidor()
        outro = self.servidor()
        link = ('<a href="{href}" target="{alvo}"'
                ' style="display:block;width:300px;height:{altura}px;font-size:48px">x</a>')
        quadro = '<iframe id="{id}" src="{src}" style="display:block;width:300px;height:120px;border:0"></iframe>'
        # The PDV web opens its help link itself when the program tells it the operator asked for help.
        ouvinte = ("<script>addEventListener('zozoza-pdv-app', (e) => {"
                   f" if (e.detail === 'ajuda') location.href = {self.AJUDA!r}; }});</script>")
        corpo = (link.format(href=self.AJUDA, alvo="_self", altura=120).replace("<a ", '<a id="ajuda" ')
                 + quadro.format(id="anuncio", src=pdv.origem("localhost") + "/anuncio")
                 + quadro.format(id="marca", src=outro.origem() + "/marca") + ouvinte)

        def pagina(conteudo):
            return Resposta(200, f'<!doctype html><html><body style="margin:0">{conteudo}</body></html>')

        # The ad's links target the whole window, as ads do: its own in the upper half, and in the lower half
        # one in a frame the ad writes itself (srcdoc: the ad's origin). The third origin's link navigates its
        # own frame.
        filho = link.format(href="mailto:filho@zozoza.test", alvo="_top", altura=60).replace('"', "&quot;")
        pdv.rotas.update({"/computador": pagina_pdv(corpo), "/anuncio": pagina(
            link.format(href="mailto:anuncio@zozoza.test", alvo="_top", altura=60)
            + f'<iframe srcdoc="<body style=&quot;margin:0&quot;>{filho}</body>"'
              ' style="display:block;width:300px;height:60px;border:0"></iframe>')})
        outro.rotas["/marca"] = pagina(link.format(href="tel:+5511000000000", alvo="_self", altura=120))
        programa = self.iniciar(self.configuracao(pdv.origem()), env=abridor.env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")  # complete: the frames have loaded
        x, y, _, _ = self.tela.geometria(programa.janela())
        vezes = iter(range(1000))

        def clicar(elemento, altura=0.5):
            caixa = programa.sonda(f"const r = document.getElementById({elemento!r}).getBoundingClientRect();"
                                   f" return [r.x + r.width / 2, r.y + r.height * {altura}]", LEITURA)
            # A pixel further each time: the pointer must move for the click helper's wait to end.
            self.tela.clicar(x + int(caixa[0]) + next(vezes), y + int(caixa[1]))
        return programa, clicar

    def test_cliques_num_anuncio_usam_a_conta_do_anuncio(self):
        abridor = self.abridor()
        programa, clicar = self.pdv_com_anuncio(abridor)
        # Page scripts cannot report an origin themselves: the handler lives in the program's own script world.
        self.assertEqual(programa.sonda("return [typeof window.webkit, typeof window.webkit?.messageHandlers"
                                        "?.zozoza_gesto]", LEITURA), ["undefined", "undefined"])
        # The ad's four real clicks, two in the frame it wrote, use the ad's own three; the PDV web's help link
        # then still opens, three times; its fourth in the minute is refused. A frame of a third origin has a
        # count of its own: its launch comes last, after every refused one was decided (the engine takes the
        # clicks in order).
        for elemento, altura in [("anuncio", 0.25), ("anuncio", 0.75)] * 2 + [("ajuda", 0.5)] * 4 + [("marca", 0.5)]:
            clicar(elemento, altura)
        esperado = ([["mailto:anuncio@zozoza.test"], ["mailto:filho@zozoza.test"], ["mailto:anuncio@zozoza.test"]]
                    + [[self.AJUDA]] * 3 + [["tel:+5511000000000"]])
        self.assertEqual(abridor.esperar(len(esperado), tempo=30), esperado)

    def test_o_programa_nao_paga_pelo_ultimo_clique_no_anuncio(self):
        abridor = self.abridor()
        programa, clicar = self.pdv_com_anuncio(abridor)
        for _ in range(3):
            clicar("anuncio", 0.25)
        self.assertEqual(abridor.esperar(3, tempo=30), [["mailto:anuncio@zozoza.test"]] * 3)
        # The operator's last click reached the ad, whose three are used; the tray's "Pedir ajuda" (the program's
        # own script, a gesture no frame reported) still gets the PDV web's help link opened.
        programa.evento("zozoza-pdv-app", "'ajuda'")
        self.assertEqual(abridor.esperar(4, tempo=30)[3:], [[self.AJUDA]])
