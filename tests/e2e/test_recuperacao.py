"""A web content process that dies: the window goes back to the start page, which reaches the PDV web again,
at most three times in five minutes."""

import os
import signal
import time
import unittest
from pathlib import Path

from ambiente import PAGINA_INICIAL, CasoE2E, LEITURA, pagina_pdv, preparar_modulo
from bandeja_dbus import BarramentoComBandeja, MenuExportado
from tela import esperar

setUpModule = preparar_modulo


def processos_web(pid_programa):
    """Pids of the WebKitWebProcess children of the program (the page's content processes)."""
    achados = []
    for nome in os.listdir("/proc"):
        if not nome.isdigit():
            continue
        try:
            status = Path(f"/proc/{nome}/status").read_text()
            comando = Path(f"/proc/{nome}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            continue
        pai = next((int(l.split()[1]) for l in status.splitlines() if l.startswith("PPid:")), None)
        if pai == pid_programa and comando.endswith(b"WebKitWebProcess"):
            achados.append(int(nome))
    return achados


class TestRecuperacao(CasoE2E):
    def matar_pagina(self, programa):
        pids = esperar(lambda: processos_web(programa.pid), 10, descricao="o processo da página")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return pids

    def test_volta_ao_pdv_tres_vezes_e_na_quarta_fica_na_pagina_inicial(self):
        barramento = BarramentoComBandeja()
        self.addCleanup(barramento.parar)
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa = self.iniciar(self.configuracao(pdv.origem()), env=barramento.env)
        menu = MenuExportado(barramento, barramento.esperar_item())
        endereco = pdv.origem() + "/computador"
        self.esperar_pagina(programa, endereco)
        for vez in range(3):
            programa.sonda("window.marca = 'viva'; return null", LEITURA)
            antes = time.monotonic()
            mortos = self.matar_pagina(programa)
            # The start page came back (it probed the PDV address again), then the PDV web itself.
            pdv.esperar_pedido("/computador", depois=antes, tempo=15)
            esperar(lambda: programa.sonda("return [location.href, document.readyState, window.marca || null]",
                                           LEITURA) == [endereco, "complete", None], 20,
                    descricao=f"o PDV de novo após a morte {vez + 1}")
            self.assertTrue(set(processos_web(programa.pid)).isdisjoint(mortos))
        self.matar_pagina(programa)
        self.esperar_pagina_inicial(programa)
        time.sleep(6)  # longer than the start page takes to reach a PDV web that answers at once
        self.assertEqual(programa.endereco(), PAGINA_INICIAL, "the fourth inside five minutes stays on the start page")
        self.assertTrue(programa.vivo())
        # Until the operator asks for the PDV web again.
        menu.clicar("Recarregar o PDV")
        self.esperar_pagina(programa, endereco)


if __name__ == "__main__":
    unittest.main()
