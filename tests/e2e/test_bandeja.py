"""The tray's real exported menu, driven over D-Bus as a desktop's StatusNotifier host would."""

import os
import re
import subprocess
import unittest

from ambiente import CasoE2E, LEITURA, pagina_pdv, preparar_modulo
from bandeja_dbus import BarramentoComBandeja, MenuExportado, python_com_gi
from programa import versao_do_programa
from tela import esperar

setUpModule = preparar_modulo

ROTULOS = ["Abrir o Zozoza PDV", "Recarregar o PDV", "Tela cheia (F11)", "Abrir ao ligar o computador",
           "Pedir ajuda", "Copiar relatório para o suporte", None, "Desconectar este computador", "Sair do Zozoza PDV",
           None]  # then the version
OUVIR = """window.recebidos = [];
window.addEventListener('zozoza-pdv-app', (e) => window.recebidos.push(e.detail));
window.marca = 'antes'; return null;"""
# What a paste would get: the display's CLIPBOARD as GTK hands it over ("" when nobody holds it).
LER_AREA = """import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "", end="")"""


class TestBandeja(CasoE2E):
    def setUp(self):
        self.barramento = BarramentoComBandeja()
        self.addCleanup(self.barramento.parar)
        self.abridor = self.abridor()

    def iniciar_com_bandeja(self, origem_pdv):
        configuracao = self.configuracao(origem_pdv)
        configuracao["email_suporte"] = "suporte@zozoza.test"
        self.pastas_programa = self.pastas()
        programa = self.iniciar(configuracao, self.pastas_programa, env={**self.barramento.env, **self.abridor.env})
        item = self.barramento.esperar_item()
        self.assertEqual(self.barramento.propriedade(item, "Id"), "zozoza-pdv")
        self.assertEqual(self.barramento.propriedade(item, "Title"), "Zozoza PDV")
        self.assertEqual(self.barramento.propriedade(item, "IconName"), "com.zozoza.pdv")
        return programa, MenuExportado(self.barramento, item)

    def area_transferencia(self):
        feito = subprocess.run([python_com_gi(), "-c", LER_AREA], env={**os.environ, **self.tela.env},
                               capture_output=True, text=True, timeout=15)
        self.assertEqual(feito.returncode, 0, feito.stderr)
        return feito.stdout

    def marca_ao_ligar(self, menu):
        return next(e for e in menu.entradas() if e.get("label") == ROTULOS[3]).get("toggle-state")

    def test_entradas_e_acoes_na_pagina_inicial(self):
        programa, menu = self.iniciar_com_bandeja(self.porta_muda().origem())
        self.esperar_pagina_inicial(programa)
        entradas = menu.entradas()
        self.assertEqual([e.get("label") if e.get("type") != "separator" else None for e in entradas],
                         ROTULOS + [f"Versão {versao_do_programa()}"])
        self.assertEqual([e.get("enabled", True) for e in entradas], [True] * 10 + [False])
        self.assertEqual(entradas[3].get("toggle-type"), "checkmark")
        self.assertEqual(entradas[3].get("toggle-state"), 0)

        # ao-ligar switches the XDG autostart entry, and the mark follows it.
        menu.clicar(ROTULOS[3])
        esperar(lambda: self.pastas_programa.entrada_autostart.exists(), 10, descricao="a entrada de autostart")
        esperar(lambda: self.marca_ao_ligar(menu) == 1, 10, descricao="a marca ligada")
        menu.clicar(ROTULOS[3])
        esperar(lambda: not self.pastas_programa.entrada_autostart.exists(), 10, descricao="sem entrada de autostart")
        esperar(lambda: self.marca_ao_ligar(menu) == 0, 10, descricao="a marca desligada")
        # So does a change made by the page.
        self.assertEqual(programa.invocar("definir_autostart", {"ligado": True}), ("ok", None))
        esperar(lambda: self.marca_ao_ligar(menu) == 1, 10, descricao="a marca após definir_autostart")

        # desconectar on the start page only brings the window forward.
        janela = programa.janela()
        programa.sonda(OUVIR, LEITURA)
        self.tela.minimizar(janela)
        esperar(lambda: self.tela.iconificada(janela), 10, descricao="a janela minimizar")
        menu.clicar(ROTULOS[7])
        esperar(lambda: not self.tela.iconificada(janela) and self.tela.janela_ativa() == janela, 10,
                descricao="a janela voltar à frente")
        self.assertEqual(programa.sonda("return [window.marca, window.recebidos]", LEITURA), ["antes", []])

        # ajuda on the start page hands the mail link to the desktop's opener; the page stays.
        menu.clicar(ROTULOS[4])
        self.assertEqual(self.abridor.esperar(1), [["mailto:suporte@zozoza.test?subject=Zozoza%20PDV"]])
        self.assertEqual(programa.sonda("return [location.href, window.marca]", LEITURA),
                         ["zozoza://app/index.html", "antes"])

        # recarregar reloads the start page itself.
        menu.clicar(ROTULOS[1])
        esperar(lambda: programa.sonda("return [location.href, document.readyState, window.marca || null]",
                                       LEITURA) == ["zozoza://app/index.html", "complete", None], 15,
                descricao="a página inicial recarregar")

        # The program may end before the menu's answer to the click goes out.
        menu.clicar(ROTULOS[8], sem_resposta=True)
        self.assertEqual(programa.esperar_fim(), 0)

    def test_ajuda_e_desconectar_no_pdv_viram_eventos(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa, menu = self.iniciar_com_bandeja(pdv.origem())
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        programa.sonda(OUVIR, LEITURA)
        menu.clicar(ROTULOS[4])
        menu.clicar(ROTULOS[7])
        esperar(lambda: programa.sonda("return window.recebidos", LEITURA) == ["ajuda", "desconectar"], 10,
                descricao="os dois eventos zozoza-pdv-app")
        self.assertEqual(self.abridor.chamadas(), [], "on the PDV web, help is the page's to handle")
        # The menu never disconnects by itself: still on the PDV web.
        self.assertEqual(programa.endereco(), pdv.origem() + "/computador")

        # Tela cheia twice: back to the window's mode, shown and focused each time.
        janela = programa.janela()
        for dentro in (True, False):
            self.tela.minimizar(janela)
            esperar(lambda: self.tela.iconificada(janela), 10, descricao="a janela minimizar")
            menu.clicar(ROTULOS[2])
            esperar(lambda: ("FULLSCREEN" in self.tela.estado(janela)) == dentro and not self.tela.iconificada(janela)
                    and self.tela.janela_ativa() == janela, 10, descricao=f"tela cheia {dentro}, à frente")

    def test_copiar_relatorio_para_o_suporte(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa, menu = self.iniciar_com_bandeja(pdv.origem())
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        self.assertEqual(self.area_transferencia(), "")
        # A line logged just before the click, maybe still queued for the log's writer.
        self.assertEqual(programa.invocar("serial_abrir", {"nome": "/dev/ttyUSB-nao-existe", "velocidade": 9600}),
                         ("erro", "No such file or directory (os error 2)", "string"))
        menu.clicar(ROTULOS[5])
        relatorio = esperar(lambda: (lambda t: t if t.startswith("program: Zozoza PDV ") else None)(
            self.area_transferencia()), 15, descricao="o relatório na área de transferência")
        # The --diagnostico report, ending with the log as it stood: the lines still queued were written first.
        for esperado in (rf"^PDV web: {re.escape(pdv.origem())}/computador$", r"^support e-mail: suporte@zozoza\.test$",
                         r"^last \d+ lines of the log:$",
                         rf"^  .* \[{programa.pid}\] Zozoza PDV .* started$",
                         rf"^  .* \[{programa.pid}\] \[serial\] /dev/ttyUSB-nao-existe at 9600 baud cannot be opened"):
            self.assertRegex(relatorio, re.compile(esperado, re.M))
        # Nothing else: the page keeps its place, nothing is opened.
        self.assertEqual(programa.endereco(), pdv.origem() + "/computador")
        self.assertEqual(self.abridor.chamadas(), [])


if __name__ == "__main__":
    unittest.main()
