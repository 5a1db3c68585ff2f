"""Dialogs of the page: a cashier's confirm() left open is no hung page, each dialog names its own frame's
origin, a beforeunload handler never holds the program's own navigations, and only the PDV web's top frame
opens a Print window, one at a time."""

import json
import time

from ambiente import LEITURA, CasoE2E, pagina_pdv, preparar_modulo
from bandeja_dbus import BarramentoComBandeja, MenuExportado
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
# answer would wait behind the dialog. Each key opens one: a key pressed again while a dialog holds the page
# waits, and must not open a second once it is closed.
TECLAS = """<script>
const uma = new Set();
addEventListener('keydown', (e) => {
  window.teclou = true;
  if (e.key === 'c' && !uma.has('c')) { uma.add('c'); window.resposta = confirm('Fechar a venda?'); }
  if (e.key === 'p' && !uma.has('p')) { uma.add('p'); print(); window.impresso = true; }
  // The ad opens its dialog once the key's own handling is over.
  if (e.key === 'a' && window.forma) {
    document.getElementById('ad').contentWindow.postMessage(window.forma, '*');
    window.forma = null;
  }
});
</script>"""

# An ad frame that opens a dialog when told, each way its own, and tells the top what the dialog answered.
ANUNCIO_DIALOGOS = """<!doctype html><script>
const formas = {
  alert: () => alert('Promoção imperdível'),
  confirm: () => confirm('Confirmar o pagamento?'),
  prompt: () => prompt('Digite a senha do caixa', 'padrão'),
  // A frame of its own making, which the ad's script reaches before any page of its own loads there.
  aninhado: () => { const f = document.createElement('iframe'); document.body.appendChild(f);
                    return f.contentWindow.confirm('Confirmar o pagamento?'); },
};
addEventListener('message', (e) => parent.postMessage({ forma: e.data, resposta: formas[e.data]() ?? null }, '*'));
</script>"""

ANTES_DE_SAIR = """<script>
addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'Há uma venda aberta'; });
</script>"""


# The ways a frame of another origin may reach a print(): its own, and those of frames it makes itself, which
# no page of their own has loaded into.
FORMAS_DE_IMPRIMIR = r"""const interno = "<script>print(); top.postMessage(" + JSON.stringify(forma) + ", '*')<\/script>";
const quadro = () => document.body.appendChild(document.createElement('iframe'));
const imprimir = {
  proprio: () => { print(); top.postMessage(forma, '*'); },
  vazio: () => { quadro().contentWindow.print(); top.postMessage(forma, '*'); },
  escrito: () => { const d = quadro().contentDocument; d.open(); d.write(interno); d.close(); },
  srcdoc: () => { const f = document.createElement('iframe'); f.srcdoc = interno; document.body.appendChild(f); },
  javascript: () => { const f = document.createElement('iframe');
                      f.src = "javascript:" + JSON.stringify(interno); document.body.appendChild(f); },
};"""
FORMAS = ("proprio", "vazio", "escrito", "srcdoc", "javascript")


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

    def dialogos(self, programa):
        return [j for j in self.tela.janelas_do_processo(programa.pid) if j != programa.janela()]

    def test_confirm_aberto_nao_e_pagina_travada(self):
        pdv, programa = self.abrir_no_pdv()
        # While the dialog waits for the cashier the page runs nothing else.
        self.teclar_ate(programa, "c", lambda: not _responde(programa), "o diálogo abrir")
        dialogo = esperar(lambda: self.dialogos(programa), 20, 0.1, "a janela do diálogo")
        self.assertEqual([self.tela.titulo(j) for j in dialogo], ["Mensagem de " + pdv.origem()])
        # Absence over a span: a slow machine can only hide the fault, never fail a sound build.
        time.sleep(ALEM_DO_LIMITE)
        self.teclar_ate(programa, "Return", lambda: _responde(programa), "o diálogo fechar", dialogo[0])
        self.assertEqual(programa.sonda("return [window.marca, window.resposta]", LEITURA), ["antes", True],
                         programa.stderr())

    def test_dialogos_de_um_anuncio_levam_a_origem_do_anuncio(self):
        anuncio = self.servidor({"/anuncio": Resposta(200, ANUNCIO_DIALOGOS)})
        pdv, programa = self.abrir_no_pdv(
            "<script>window.respostas = []; addEventListener('message', (e) => respostas.push(e.data));</script>"
            f'<iframe id="ad" src="{json.dumps(anuncio.origem("localhost") + "/anuncio")[1:-1]}"></iframe>')
        esperar(lambda: programa.sonda("return document.getElementById('ad').contentDocument === null"
                                       " && document.readyState === 'complete'", LEITURA), 20, 0.1, "o anúncio")
        # Enter answers OK, as on the engine's own dialogs; the answer reaches the frame that asked.
        casos = {"alert": None, "confirm": True, "prompt": "padrão", "aninhado": True}
        for forma, resposta in casos.items():
            with self.subTest(forma):
                programa.sonda(f"window.forma = {forma!r}; return null", LEITURA)
                dialogo = self.teclar_ate(programa, "a", lambda: self.dialogos(programa), "a janela do diálogo")
                titulo = self.tela.titulo(dialogo[0])
                self.assertEqual(titulo, "Mensagem de " + anuncio.origem("localhost"))
                self.assertNotIn(pdv.origem(), titulo)
                self.teclar_ate(programa, "Return", lambda: not self.dialogos(programa), "o diálogo fechar",
                                dialogo[0])
                esperar(lambda: programa.sonda("return window.respostas.length", LEITURA) > 0, 20, 0.1,
                        "a resposta do anúncio")
                self.assertEqual(programa.sonda("return window.respostas.shift()", LEITURA),
                                 {"forma": forma, "resposta": resposta})

    def test_beforeunload_nao_segura_o_programa(self):
        barramento = BarramentoComBandeja()
        self.addCleanup(barramento.parar)
        pdv = self.servidor({"/computador": pagina_pdv(TECLAS + ANTES_DE_SAIR)})
        programa = self.iniciar(self.configuracao(pdv.origem()), env=barramento.env)
        menu = MenuExportado(barramento, barramento.esperar_item())
        endereco = pdv.origem() + "/computador"
        for nome, sair in (("recarregar", lambda: menu.clicar("Recarregar o PDV")),
                           ("desconectar", lambda: programa.sonda(
                               "window.zozoza.invocar('desconectar').catch(() => {}); return null", LEITURA))):
            with self.subTest(nome):
                self.esperar_pagina(programa, endereco)
                programa.sonda("window.marca = 'antes'; return null", LEITURA)
                # A cashier's key press: the page may now ask before it is left.
                self.teclar_ate(programa, "x", lambda: programa.sonda("return window.teclou === true", LEITURA),
                                "a tecla chegar à página")
                antes = time.monotonic()
                sair()
                pdv.esperar_pedido("/computador", depois=antes, tempo=30)
                esperar(lambda: programa.sonda("return [location.href, document.readyState, window.marca || null]",
                                               LEITURA) == [endereco, "complete", None], 30, 0.2,
                        "a página nova")
                self.assertEqual(self.dialogos(programa), [])

    def test_so_o_quadro_de_cima_imprime(self):
        anuncio = self.servidor({"/anuncio": lambda pedido: Resposta(
            200, "<!doctype html><body><script>const forma = location.search.slice(1);\n"
                 + FORMAS_DE_IMPRIMIR + "\nimprimir[forma]();</script>")})
        quadros = "".join(f'<iframe src="{json.dumps(anuncio.origem("localhost") + "/anuncio?" + forma)[1:-1]}">'
                          "</iframe>" for forma in FORMAS)
        _, programa = self.abrir_no_pdv(
            "<script>window.mensagens = []; addEventListener('message', (e) => mensagens.push(e.data));</script>"
            + quadros)
        # Each frame's print() returned at once and opened nothing.
        esperar(lambda: sorted(programa.sonda("return window.mensagens", LEITURA)) == sorted(FORMAS), 20, 0.1,
                "os quadros terminarem o print()")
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
