"""The README's own commands, run as a new user runs them: the demo with `tools/executar.sh`, and the
screenshots with `tools/capturas.py`. A settings rule or a page change that breaks them fails here."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from ambiente import CasoE2E, preparar_modulo
from programa import RAIZ, Programa, executavel, versao_do_programa
from tela import TempoEsgotado, esperar


def setUpModule():
    preparar_modulo()


def porta_livre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _Executar(Programa):
    """`tools/executar.sh` started from the clone's root, as the README says; the test probe reaches the
    program it starts, since the script passes its environment on."""

    def iniciar(self, *argumentos):
        env = self._env()
        del env["ZOZOZA_CONFIG_TESTE"]  # the script writes the demo's own settings
        env["ZOZOZA_PORTA_DEMO"] = str(porta_livre())
        with open(self.pasta / "stdout", "wb") as saida, open(self.pasta / "stderr", "wb") as erros:
            self.processo = subprocess.Popen(["tools/executar.sh"], env=env, cwd=RAIZ, stdin=subprocess.DEVNULL,
                                             stdout=saida, stderr=erros, start_new_session=True)
        return self

    def stdout(self):
        return (self.pasta / "stdout").read_text(encoding="utf-8", errors="replace")


def grupo_vivo(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


class TestComandosDoLeiame(CasoE2E):
    def clicar_e_esperar(self, programa, botao, saida):
        programa.sonda(f"document.getElementById('{botao}').click(); return null", 3)
        esperar(lambda: "✓" in programa.sonda(f"return document.getElementById('{saida}').textContent", 3),
                15, descricao=f"a resposta de {botao}")

    def test_executar_abre_o_demo_e_a_balanca_e_ctrl_c_para_tudo(self):
        programa = _Executar(self.tela, self.pastas(), {})
        programa.iniciar()
        self.addCleanup(programa.parar)
        # The script builds first (a no-op after the test command's build), then starts the demo and the program.
        esperar(lambda: programa.sonda("return [location.pathname, document.readyState]", 3)
                == ["/computador", "complete"], 120, 0.2, "a janela chegar ao PDV de demonstração")
        self.assertIn("Balança simulada em /dev/pts/", programa.stdout())
        self.clicar_e_esperar(programa, "app-info", "saida-app")
        # The script runs the development build it has just built.
        self.assertEqual(programa.sonda("return document.getElementById('versao').textContent", 3),
                         versao_do_programa(RAIZ / "build" / "dev" / "src" / "zozoza-pdv"))
        # The scale card offers the simulated scale the script started; "Conectar" shows its weight.
        esperar(lambda: programa.sonda("return document.getElementById('porta-balanca').value", 3) != "", 10,
                descricao="o cartão da balança receber a porta")
        programa.sonda("document.getElementById('balanca-conectar').click(); return null", 3)
        # What the card shows is kept for the failure's text: the weight alone would not say whether the
        # port opened, failed, or opened and stayed silent.
        cartao = {}

        def peso_em_kg():
            cartao.update(programa.sonda("const texto = (id) => document.getElementById(id).textContent; "
                                         "return {peso: texto('peso'), situacao: texto('situacao-balanca'), "
                                         "saida: texto('saida-balanca')}", 3))
            return cartao["peso"].endswith(" kg")
        try:
            esperar(peso_em_kg, 15, descricao="o peso da balança aparecer")
        except TempoEsgotado as erro:
            self.fail(f"{erro}; o cartão da balança: {cartao}; o programa:\n{programa.stderr()[-3000:]}")

        # Ctrl+C in the terminal: the whole foreground group gets SIGINT, and nothing of it stays.
        os.killpg(programa.pid, signal.SIGINT)
        programa.processo.wait(30)
        esperar(lambda: not grupo_vivo(programa.pid), 15, descricao="o demo, a balança e o programa terminarem")
        self.assertNotIn("error while building", programa.stderr())

    def test_capturas_refaz_as_figuras(self):
        # In a copy of the tree, so that the test never rewrites the pictures the README shows.
        copia = Path(tempfile.mkdtemp(prefix="zozoza-leiame-"))
        self.addCleanup(shutil.rmtree, copia, ignore_errors=True)
        for pasta in ("tools", "tests/e2e"):
            shutil.copytree(RAIZ / pasta, copia / pasta, ignore=shutil.ignore_patterns("__pycache__"))
        (copia / "build/dev/src").mkdir(parents=True)
        (copia / "build/dev/src/zozoza-pdv").symlink_to(executavel())
        feito = subprocess.run(["python3", "tools/capturas.py", "--executavel", "build/dev/src/zozoza-pdv"],
                               cwd=copia, capture_output=True, text=True, timeout=300,
                               start_new_session=True)
        self.assertEqual(feito.returncode, 0, feito.stdout + feito.stderr)
        for nome in ("abertura", "sem-conexao", "sem-conexao-em-servico", "demo", "bandeja"):
            with self.subTest(figura=nome):
                imagem = copia / "docs/capturas" / f"{nome}.png"
                cores = int(self.tela.rodar("identify", "-format", "%k", str(imagem)).strip() or 0)
                self.assertGreater(cores, 16, imagem)


if __name__ == "__main__":
    unittest.main()
