"""The README's per-user clean-up after an uninstall, run as written against a home that the real program
filled: remembered terminal, web view data, cache, log and start-at-logon entry all go."""

import os
import re
import subprocess
import unittest

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from programa import IDENTIFICADOR, RAIZ

setUpModule = preparar_modulo


def linha_do_readme():
    """The one command of the README's Uninstall section."""
    texto = (RAIZ / "README.md").read_text(encoding="utf-8")
    secao = texto.split("\n## Uninstall\n", 1)[1].split("\n## ", 1)[0]
    blocos = re.findall(r"```sh\n(.*?)```", secao, re.S)
    if len(blocos) != 1 or len(blocos[0].strip().splitlines()) != 1:
        raise AssertionError(f"the Uninstall section should show one command: {blocos}")
    return blocos[0].strip()


class TestDesinstalar(CasoE2E):
    def test_linha_do_readme_apaga_tudo_o_que_o_programa_deixou(self):
        pastas = self.pastas()
        casa = pastas.home
        # The folders where they are by default, under HOME, as a technician's terminal has them.
        env = {"XDG_DATA_HOME": str(casa / ".local/share"), "XDG_CONFIG_HOME": str(casa / ".config"),
               "XDG_CACHE_HOME": str(casa / ".cache")}
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas, env=env)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        resposta = programa.invocar("pdv_aberto", {"autostart": True, "restaurante": "Cantina", "terminal": "Caixa 1"})
        self.assertEqual(resposta, ("ok", None))
        programa.parar()

        deixados = {str(c.relative_to(casa)) for c in casa.rglob("*") if IDENTIFICADOR in c.name}
        self.assertEqual(deixados, {".local/share/com.zozoza.pdv", ".cache/com.zozoza.pdv",
                                    ".local/state/com.zozoza.pdv", f".config/autostart/{IDENTIFICADOR}.desktop"})
        subprocess.run(["bash", "-c", linha_do_readme()], check=True, timeout=30,
                       env={"HOME": str(casa), "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        self.assertEqual([str(c) for c in casa.rglob("*") if "zozoza" in c.name.lower()], [])


if __name__ == "__main__":
    unittest.main()
