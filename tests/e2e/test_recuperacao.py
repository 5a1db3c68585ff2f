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


def processos_web(pid_programa, programa=b"WebKitWebProcess"):
    """Pids of the program's children that run `programa`: the page's content processes by default."""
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
        if pai == pid_programa and comando.endswith(programa):
            achados.append(int(nome))
    return achados


# A PDV page that stops answering: a script loop that never yields.
TRAVA = "<script>setTimeout(() => { for (;;) {} }, 200)</script>"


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


class TestProcessoDeRede(CasoE2E):
    def test_processo_de_rede_que_morre(self):
        """The engine's network process ends (on a crowded machine it may be ended as unresponsive): the one
        started in its place must trust the PDV web as the first did, or every load fails as untrusted."""
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa = self.iniciar(self.configuracao(pdv.origem()), env={"ZOZOZA_CONTAGEM_COMPUTADOR": "2"})
        endereco = pdv.origem() + "/computador"
        self.esperar_pagina(programa, endereco)
        programa.sonda("window.marca = 'viva'; return null", LEITURA)
        rede = esperar(lambda: processos_web(programa.pid, b"WebKitNetworkProcess"), 10, descricao="o processo de rede")
        for pid in rede:
            os.kill(pid, signal.SIGKILL)
        antes = time.monotonic()
        try:
            programa.sonda("location.reload(); return null", LEITURA)
        except Exception:  # noqa: BLE001 - the engine may already have taken the page down with it
            pass
        pdv.esperar_pedido("/computador", depois=antes, tempo=30)
        esperar(lambda: programa.sonda("return [location.href, document.readyState, window.marca || null]",
                                       LEITURA) == [endereco, "complete", None], 30, descricao="o PDV de novo")


class TestPaginaTravada(CasoE2E):
    def abrir_e_travar(self, env=None):
        pdv = self.servidor({"/computador": pagina_pdv(), "/travada": pagina_pdv(TRAVA)})
        programa = self.iniciar(self.configuracao(pdv.origem()), env=env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        programa.sonda(f"location.href = '{pdv.origem()}/travada'; return null", LEITURA)
        pdv.esperar_pedido("/travada")
        travados = esperar(lambda: processos_web(programa.pid), 10, descricao="o processo da página")
        # Stuck for good: a probe no longer gets an answer.
        esperar(lambda: not _responde(programa), 15, descricao="a página travar")
        return pdv, programa, travados

    def esperar_pdv_novo(self, programa, pdv, travados, depois, tempo):
        endereco = pdv.origem() + "/computador"
        pdv.esperar_pedido("/computador", depois=depois, tempo=tempo)
        self.esperar_pagina(programa, endereco, tempo=tempo)
        self.assertTrue(set(processos_web(programa.pid)).isdisjoint(travados), "the hung process is gone")

    def test_recarregar_o_pdv_numa_pagina_travada(self):
        barramento = BarramentoComBandeja()
        self.addCleanup(barramento.parar)
        pdv, programa, travados = self.abrir_e_travar(env=barramento.env)
        menu = MenuExportado(barramento, barramento.esperar_item())
        antes = time.monotonic()
        # The reload goes through the web view; the hung process does not take it and is ended.
        menu.clicar("Recarregar o PDV")
        self.esperar_pdv_novo(programa, pdv, travados, antes, 30)

    def test_pagina_travada_por_muito_tempo_volta_sozinha(self):
        pdv, programa, travados = self.abrir_e_travar()
        antes = time.monotonic()
        # Nobody touches it: after about 30 s without an answer it is recovered as a dead one is.
        self.esperar_pdv_novo(programa, pdv, travados, antes, 120)
        self.assertGreater(time.monotonic() - antes, 20, "not before the page has hung for long")


def _responde(programa):
    try:
        return programa.sonda("return 1", 2.0) == 1
    except Exception:  # noqa: BLE001 - no answer in time is the point
        return False


if __name__ == "__main__":
    unittest.main()
