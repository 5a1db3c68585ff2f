"""The real program's log file: every line of its standard error, with the time and the process id, in a
private file under $XDG_STATE_HOME; a log that cannot be written changes nothing of the program."""

import os
import re
import stat
import tempfile
import unittest
from pathlib import Path

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from atualizacoes import Minisign
from programa import IDENTIFICADOR, Programa, versao_do_programa
from tela import TempoEsgotado, esperar

setUpModule = preparar_modulo

CABECALHO = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}) \[(\d+)\] (.*)$")


def arquivo_diario(pastas):
    """Where the log goes when XDG_STATE_HOME is not set: under HOME, as the XDG scheme says."""
    return pastas.home / ".local" / "state" / IDENTIFICADOR / "zozoza-pdv.log"


def ler_diario(caminho):
    """The log's lines as (process id, text); fails on a line without its time and process id."""
    linhas = []
    for linha in caminho.read_text(encoding="utf-8").splitlines():
        achado = CABECALHO.match(linha)
        if not achado:
            raise AssertionError(f"log line without its header: {linha!r}")
        linhas.append((int(achado.group(2)), achado.group(3)))
    return linhas


class TestDiario(CasoE2E):
    def setUp(self):
        pasta = tempfile.TemporaryDirectory(prefix="zozoza-e2e-diario-")
        self.addCleanup(pasta.cleanup)
        self.chave = Minisign(pasta.name).gerar("release")

    def partida_que_falha(self, pastas, env=None):
        """A start stopped by a malformed settings file: one line on standard error, status 1."""
        programa = Programa(self.tela, pastas, "{", com_tela=False, env=env)
        programa.iniciar()
        self.addCleanup(programa.parar)
        self.assertEqual(programa.esperar_fim(), 1)
        return programa

    def abrir_com_atualizador(self, pastas, env=None):
        """The program on the PDV web, with an update host that refuses: one "[updater] " line comes."""
        pdv = self.servidor({"/computador": pagina_pdv()})
        configuracao = self.configuracao(pdv.origem())
        configuracao["chave_publica"] = self.chave
        programa = self.iniciar(configuracao, pastas, env=env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        esperar(lambda: "[updater] " in programa.stderr(), 30, descricao="a linha [updater]")
        return programa

    def test_linha_de_uma_partida_que_falha_fica_no_diario(self):
        pastas = self.pastas()
        programa = self.partida_que_falha(pastas)
        linhas_erro = programa.stderr().splitlines()
        self.assertEqual(len(linhas_erro), 1, programa.stderr())
        self.assertTrue(linhas_erro[0].startswith("error while building Zozoza PDV: settings file "))
        caminho = arquivo_diario(pastas)
        self.assertEqual(ler_diario(caminho), [(programa.pid, f"Zozoza PDV {versao_do_programa()} started"),
                                               (programa.pid, linhas_erro[0]),
                                               (programa.pid, "ended with status 1")])
        self.assertEqual(stat.S_IMODE(os.stat(caminho).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(caminho.parent).st_mode), 0o700)

    def test_linha_do_atualizador_vai_ao_diario_e_a_partida_seguinte_acrescenta(self):
        pastas = self.pastas()
        estado = pastas.base / "estado"
        env = {"XDG_STATE_HOME": str(estado)}
        primeira = self.abrir_com_atualizador(pastas, env)
        linha = [l for l in primeira.stderr().splitlines() if l.startswith("[updater] ")][0]
        caminho = estado / IDENTIFICADOR / "zozoza-pdv.log"
        # Written by the log's own thread, so it may land a moment after standard error has it.
        esperar(lambda: caminho.is_file() and (primeira.pid, linha) in ler_diario(caminho), 20,
                descricao="a linha [updater] no diário")
        # Every line that this process wrote to standard error, its own and its libraries' (GLib's warnings
        # carry the process id), is there. The web engine's processes share standard error and are not
        # logged: a line of theirs is told by another process id, or by no tag at all.
        proprias = re.compile(r"^\[updater\] |^\(zozoza-pdv:%d\): " % primeira.pid)

        def faltando():
            textos = {texto for pid, texto in ler_diario(caminho) if pid == primeira.pid}
            return [l for l in primeira.stderr().splitlines() if proprias.match(l) and l not in textos]
        try:
            esperar(lambda: not faltando(), 20, descricao="cada linha do stderr no diário")
        except TempoEsgotado:
            self.fail(f"lines of standard error missing from the log: {faltando()!r}\n{caminho.read_text()}")
        primeira.parar()
        segunda = self.partida_que_falha(pastas, env)
        partidas = [pid for pid, texto in ler_diario(caminho) if texto == f"Zozoza PDV {versao_do_programa()} started"]
        self.assertEqual(partidas, [primeira.pid, segunda.pid])
        self.assertFalse(arquivo_diario(pastas).exists(), "XDG_STATE_HOME was not followed")

    def test_diario_impossivel_nao_muda_o_programa(self):
        pastas = self.pastas()
        # A file where the state folder should be: the log can never be opened.
        bloqueio = pastas.base / "arquivo"
        bloqueio.write_text("não é uma pasta")
        env = {"XDG_STATE_HOME": str(bloqueio)}
        programa = self.abrir_com_atualizador(pastas, env)
        self.assertEqual(programa.invocar("app_info")[0], "ok")
        linhas = [l for l in programa.stderr().splitlines() if l.startswith("[updater] ")]
        self.assertEqual(len(linhas), 1, programa.stderr())
        falha = self.partida_que_falha(pastas, env)
        self.assertTrue(falha.stderr().startswith("error while building Zozoza PDV: settings file "))
        self.assertEqual(len(falha.stderr().splitlines()), 1, falha.stderr())
        self.assertEqual(bloqueio.read_text(), "não é uma pasta")

    def test_pasta_do_diario_de_outro_usuario_e_recusada_numa_linha(self):
        """The log's folder made beforehand by another local user: nothing is written into it, one line on
        standard error names it, and the program runs on."""
        if os.geteuid() != 0:
            self.skipTest("precisa de root para criar a pasta de outro usuário")
        pastas = self.pastas()
        estado = pastas.base / "estado"
        alheia = estado / IDENTIFICADOR
        alheia.mkdir(parents=True)
        os.chown(alheia, 65534, 65534)
        programa = self.abrir_com_atualizador(pastas, {"XDG_STATE_HOME": str(estado)})
        self.assertEqual(programa.invocar("app_info")[0], "ok")
        linhas = [l for l in programa.stderr().splitlines() if "no log is kept" in l]
        self.assertEqual(linhas, [f"Zozoza PDV: no log is kept: the folder {alheia} is not this user's own (owner "
                                  "uid 65534, mode 0755): another user could change what the program keeps there"])
        self.assertEqual(list(alheia.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
