"""The PDV web failing after it was shown: a server that stops, a certificate that is no longer trusted and a
server that takes the request and never answers all end on the start page's no-connection screen, which brings
the PDV web back by itself or when the operator asks from the tray."""

import tempfile
import threading
import time
import unittest

from ambiente import LEITURA, PAGINA_INICIAL, CasoE2E, pagina_pdv, preparar_modulo
from bandeja_dbus import BarramentoComBandeja, MenuExportado
from servidores import Resposta, gerar_certificado
from tela import esperar

setUpModule = preparar_modulo

PAGINA_SEM_CONEXAO = PAGINA_INICIAL + "?sem-conexao"
COMPUTADOR = "Este computador está sem internet"
ZOZOZA = "A Zozoza está com instabilidade"
# Nothing of the engine's own error page: its English text, or a window left on about:blank.
TEXTO_DA_PAGINA = "return [location.href, document.body ? document.body.innerText : '']"


class TestForaDoArEmServico(CasoE2E):
    def abrir_no_pdv(self, rotas=None, sondas=None, env=None):
        pdv = self.servidor({"/computador": pagina_pdv(), **(rotas or {})})
        programa = self.iniciar(self.configuracao(pdv.origem(), sondas), env=env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        programa.sonda("window.marca = 'antes'; return null", LEITURA)
        return pdv, programa

    def derrubar(self, pdv):
        """Stops the PDV web; its port then refuses connections until `levantar`."""
        porta = pdv.porta
        pdv.parar()
        return self.porta_fechada(porta)

    def levantar(self, reserva, rotas=None, certificado=None):
        porta = reserva.porta
        reserva.parar()
        return self.servidor({"/computador": pagina_pdv(), **(rotas or {})}, porta=porta, certificado=certificado)

    def sondas_que_respondem(self):
        sondas = self.servidor({"/generate_204": Resposta(204), "/cdn-cgi/trace": Resposta(200, "ok")})
        return sondas, [sondas.origem() + "/generate_204", sondas.origem() + "/cdn-cgi/trace"]

    def esperar_sem_conexao(self, programa, titulo, endereco=PAGINA_SEM_CONEXAO, tempo=60.0):
        return self.esperar_sem_conexao_em(programa, titulo, (endereco,), tempo)

    def esperar_sem_conexao_em(self, programa, titulo, enderecos, tempo):
        """The no-connection screen in any of the start page's `enderecos`; gives what the page showed."""
        pagina = esperar(lambda: (p := self.ler_pagina_inicial(programa))["endereco"] in enderecos
                         and p["ativas"] == ["sem-internet"] and p["titulo"] == titulo and p, tempo, 0.1,
                         f"a tela sem conexão ({titulo}) em {' ou '.join(enderecos)}")
        self.assertTrue(pagina["contagem"].startswith("Tentando de novo em "), pagina)
        return pagina

    def esperar_pdv_de_novo(self, programa, pdv, depois, tempo=40.0):
        endereco = pdv.origem() + "/computador"
        pdv.esperar_pedido("/computador", depois=depois, tempo=tempo)
        esperar(lambda: programa.sonda("return [location.href, document.readyState, window.marca || null]",
                                       LEITURA) == [endereco, "complete", None], tempo, 0.1, "o PDV de novo")

    def test_servidor_que_cai_volta_pela_contagem(self):
        pdv, programa = self.abrir_no_pdv()
        reserva = self.derrubar(pdv)
        # The page's own reload, as a PDV web does after an error of its own.
        programa.sonda("location.reload(); return null", LEITURA)
        self.esperar_sem_conexao(programa, COMPUTADOR)
        endereco, texto = programa.sonda(TEXTO_DA_PAGINA, LEITURA)
        self.assertNotIn("Could not connect", texto)
        self.assertNotIn("about:blank", endereco)

        antes = time.monotonic()
        pdv = self.levantar(reserva)
        # No click: the countdown's next attempt finds it.
        self.esperar_pdv_de_novo(programa, pdv, antes)

    def test_recarregar_o_pdv_na_queda(self):
        barramento = BarramentoComBandeja()
        self.addCleanup(barramento.parar)
        sondas, enderecos = self.sondas_que_respondem()
        pdv, programa = self.abrir_no_pdv(sondas=enderecos, env=barramento.env)
        menu = MenuExportado(barramento, barramento.esperar_item())
        reserva = self.derrubar(pdv)
        # Through the web view: the failed reload leads to the no-connection screen, never to a blank window.
        menu.clicar("Recarregar o PDV")
        self.esperar_sem_conexao(programa, ZOZOZA)

        # On the no-connection screen it is a new attempt now (the PDV web still down: the screen again,
        # from a fresh start page).
        antes = time.monotonic()
        menu.clicar("Recarregar o PDV")
        sondas.esperar_pedido("/generate_204", depois=antes, tempo=20)
        self.esperar_sem_conexao(programa, ZOZOZA, endereco=PAGINA_INICIAL)

        pdv = self.levantar(reserva)
        antes = time.monotonic()
        menu.clicar("Recarregar o PDV")
        self.esperar_pdv_de_novo(programa, pdv, antes, tempo=20)

    def test_certificado_que_deixa_de_valer(self):
        pdv, programa = self.abrir_no_pdv()
        reserva = self.derrubar(pdv)
        with tempfile.TemporaryDirectory(prefix="zozoza-outro-certificado-") as pasta:
            estranho = gerar_certificado(pasta)
            self.levantar(reserva, certificado=estranho)
            programa.sonda("location.reload(); return null", LEITURA)
            self.esperar_sem_conexao(programa, COMPUTADOR)

    def test_servidor_que_nunca_responde(self):
        parado = threading.Event()
        solto = threading.Event()
        self.addCleanup(lambda: solto.set())  # no handler thread outlives the test

        def computador(pedido):
            if parado.is_set():
                solto.wait(120)
            return pagina_pdv()
        pdv, programa = self.abrir_no_pdv({"/computador": computador})
        for _ in range(2):
            parado.set()
            antes = time.monotonic()
            programa.sonda("location.reload(); return null", LEITURA)
            # Connected, request sent, no answer: the load never commits and is given up after its 30 s.
            pagina = self.esperar_sem_conexao_em(programa, COMPUTADOR, (PAGINA_SEM_CONEXAO, PAGINA_INICIAL), 90)
            if pagina["endereco"] == PAGINA_SEM_CONEXAO:
                break
            # The plain start page is the recovery from a dead page process: on a crowded two-core machine
            # the engine has ended the page's process while the load waited. That is test_recuperacao's case,
            # not this one; with the PDV web answering again, the same load is tried once more.
            parado.clear()
            solto.set()
            solto = threading.Event()
            self.esperar_pdv_de_novo(programa, pdv, time.monotonic() - 1)
            programa.sonda("window.marca = 'antes'; return null", LEITURA)
        else:
            self.fail("the engine ended the page's process during both waits; the time limit was never reached")
        self.assertGreater(time.monotonic() - antes, 25, "given up at the time limit, not before")

        parado.clear()
        solto.set()
        antes = time.monotonic()
        self.esperar_pdv_de_novo(programa, pdv, antes)


if __name__ == "__main__":
    unittest.main()
