"""Dialogs of the page: a cashier's confirm() left open is no hung page, and only the PDV web's top frame opens
a Print window, one at a time."""

import json
import time

from ambiente import LEITURA, CasoE2E, pagina_pdv, preparar_modulo
from servidores import Resposta
from tela import TempoEsgotado, esperar

setUpModule = preparar_modulo

# Longer than the shell's limit for a page that does not answer (30 s) plus a check's step.
ALEM_DO_LIMITE = 40


def _responde(programa):
    try:
        return programa.sonda("return 1", 2.0) == 1
    except Exception:  # noqa: BLE001 - no answer in time is the point
        return False


# The cashier's keys open the dialogs, as a PDV web's buttons would; a probe's script could not, since its
# answer would wait behind the dialog.
TECLAS = """<script>
addEventListener('keydown', (e) => {
  if (e.key === 'c') window.resposta = confirm('Fechar a venda?');
  if (e.key === 'p') { print(); window.impresso = true; }
});
</script>"""


class TestDialogos(CasoE2E):
    def abrir_no_pdv(self, corpo=""):
        pdv = self.servidor({"/computador": pagina_pdv(TECLAS + corpo)})
        programa = self.iniciar(self.configuracao(pdv.origem()))
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        programa.sonda("window.marca = 'antes'; return null", LEITURA)
        return pdv, programa

    def teclar_ate(self, programa, tecla, condicao, descricao, janela=None):
        """Presses `tecla` until `condicao` holds: on a busy machine a key can reach the window before the
        web view has the focus, and is lost."""
        def tentar():
            self.tela.tecla(janela or programa.janela(), tecla)
            try:
                return esperar(condicao, 5, 0.2, descricao)
            except TempoEsgotado:
                return False
        return esperar(tentar, 60, 0, descricao)

    def test_confirm_aberto_nao_e_pagina_travada(self):
        _, programa = self.abrir_no_pdv()
        # While the dialog waits for the cashier the page runs nothing else.
        self.teclar_ate(programa, "c", lambda: not _responde(programa), "o diálogo abrir")
        # Absence over a span: a slow machine can only hide the fault, never fail a sound build.
        time.sleep(ALEM_DO_LIMITE)
        self.teclar_ate(programa, "Return", lambda: _responde(programa), "o diálogo fechar")
        self.assertEqual(programa.sonda("return [window.marca, window.resposta]", LEITURA), ["antes", True],
                         programa.stderr())

    def test_so_o_quadro_de_cima_imprime(self):
        anuncio = self.servidor({"/anuncio": Resposta(
            200, "<!doctype html><script>print(); parent.postMessage('impresso', '*');</script>")})
        _, programa = self.abrir_no_pdv(
            "<script>window.mensagens = []; addEventListener('message', (e) => mensagens.push(e.data));</script>"
            f'<iframe src="{json.dumps(anuncio.origem("localhost") + "/anuncio")[1:-1]}"></iframe>')
        # The frame's print() returned at once and opened nothing.
        esperar(lambda: programa.sonda("return window.mensagens", LEITURA) == ["impresso"], 20, 0.1,
                "o quadro terminar o print()")
        janela = programa.janela()
        self.assertEqual(self.tela.janelas_do_processo(programa.pid), [janela])
        # The top frame's print() opens one Print window, and the page waits for it, unharmed.
        impressao = self.teclar_ate(programa, "p",
                                    lambda: [j for j in self.tela.janelas_do_processo(programa.pid) if j != janela],
                                    "a janela de impressão")
        self.assertEqual(len(impressao), 1)
        time.sleep(ALEM_DO_LIMITE)  # absence again: the page is not ended under the Print window
        self.assertEqual([j for j in self.tela.janelas_do_processo(programa.pid) if j != janela], impressao)
        self.teclar_ate(programa, "Escape", lambda: self.tela.janelas_do_processo(programa.pid) == [janela],
                        "a impressão fechar", impressao[0])
        esperar(lambda: _responde(programa), 10, 0.2, "a página responder")
        self.assertEqual(programa.sonda("return [window.marca, window.impresso]", LEITURA), ["antes", True])
