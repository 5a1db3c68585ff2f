"""Refused bridge calls cost the PDV web nothing: while an ad frame floods refused calls of every size, or the PDV
web itself sends deeply nested 1 MiB bodies, its own app_info keeps answering. Prints the round trip's p50 and
p99 (a figure to watch, never a pass mark: this machine is shared)."""

import json
import os
import statistics
import time

from ambiente import LEITURA, CasoE2E, pagina_pdv, preparar_modulo
from programa import IDENTIFICADOR
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

VOLTAS = 300

# Keeps 8 refused calls of each kind in flight until told to stop, each sent again as soon as the last ends: 1 MiB
# names and the shortest the content rule stops (64 KiB), both stopped inside the page's process; 5 MiB bodies to
# app_info, odd names of 4 KiB and the plain refused `lembrado`, all refused by the handler; all of them, or the
# kinds named.
INUNDACAO = """<!doctype html><script>
"use strict";
const alvo = "zozoza-ponte://invocar/";
// Built once: the frame's own work on its strings is not what is measured.
const nomeGrande = alvo + "a".repeat(1 << 20), corpoGrande = "[" + "0,".repeat(5 << 20) + "0]";
const nomeEstranho = alvo + encodeURIComponent("Comando\\u00e7" + "x".repeat(4096));
const nomeBeirada = alvo + "b".repeat(1 << 16);
const tipos = {
  nomes: () => [nomeGrande, "{}"],
  beirada: () => [nomeBeirada, "{}"],
  corpos: () => [alvo + "app_info", corpoGrande],
  estranhos: () => [nomeEstranho, "{}"],
  lembrado: () => [alvo + "lembrado", "{}"],
};
let escolhidos = [], parar = true, recusadas = 0, bloqueadas = 0, emVoo = 0, outras = [], n = 0;
function uma() {
  if (parar) return;
  const [url, corpo] = tipos[escolhidos[n++ % escolhidos.length]]();
  emVoo++;
  fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: corpo })
    .then((r) => r.text().then((t) => { if (r.status === 400) recusadas++; else outras.push(t.slice(0, 80)); }),
          // A huge name is stopped before it leaves the page's process: the fetch fails.
          (e) => { if (e instanceof TypeError) bloqueadas++; else outras.push(String(e)); })
    .finally(() => { emVoo--; uma(); });
}
// "comecar" with the kinds to send (all when none is named); "parar" lets the calls in flight end.
addEventListener("message", (e) => {
  const [pedido, lista] = Array.isArray(e.data) ? e.data : [e.data, ""];
  if (pedido === "comecar") {
    escolhidos = lista ? lista.split(",") : Object.keys(tipos);
    parar = false;
    // Eight in flight of each kind: a kind alone is its share of the whole flood.
    for (let i = 0; i < 8 * escolhidos.length; i++) uma();
  }
  if (pedido === "contar") parent.postMessage({ recusadas, bloqueadas, emVoo, outras: outras.slice(0, 5) }, "*");
  if (pedido === "parar") parar = true;
});
</script>"""

MEDIR = """
const tempos = [];
for (let i = 0; i < %d; i++) {
  const t = performance.now();
  try { await window.zozoza.invocar('app_info', {}); } catch (e) { return "falhou: " + String(e); }
  tempos.push(performance.now() - t);
}
return tempos;
"""

PEDIR_CONTAGEM = """
window.contagem = null;
addEventListener('message', (e) => { if (e.data && 'recusadas' in e.data) window.contagem = e.data; }, { once: true });
document.getElementById('ad').contentWindow.postMessage('contar', '*');
return null;
"""

# The PDV web's own deeply nested bodies, 1 MiB each, a few at a time, each refused.
ANINHADOS = """
window.aninhados = { recusados: 0, textos: new Set() };
const corpo = "{\\"dados\\":" + "[".repeat((1 << 20) / 2 - 8) + "]".repeat((1 << 20) / 2 - 8) + "}";
window.corpoAninhado = corpo.length;
let parar = false;
window.pararAninhados = () => { parar = true; };
function um() {
  if (parar) return;
  fetch("zozoza-ponte://invocar/app_info", { method: "POST", headers: { "Content-Type": "application/json" },
                                                    body: corpo })
    .then((r) => r.text().then((t) => { aninhados.recusados++; aninhados.textos.add(t); }))
    .finally(um);
}
for (let i = 0; i < 4; i++) um();
return corpo.length;
"""


def figuras(tempos):
    ordenados = sorted(tempos)
    p99 = ordenados[min(len(ordenados) - 1, int(len(ordenados) * 0.99))]
    return statistics.median(ordenados), p99, ordenados[-1]


class TestPonteInundada(CasoE2E):
    def medir(self, programa, rotulo):
        tempos = programa.sonda(MEDIR % VOLTAS, 120)
        self.assertIsInstance(tempos, list, tempos)
        self.assertEqual(len(tempos), VOLTAS)
        p50, p99, maximo = figuras(tempos)
        print(f"\n[ponte] app_info {rotulo}: p50 {p50:.2f} ms, p99 {p99:.2f} ms, max {maximo:.2f} ms "
              f"({VOLTAS} voltas)", flush=True)
        return p99

    def com_anuncio(self, nucleos=None, pastas=None):
        """The PDV web with the flooding ad in a frame; the ad told what to do, and its count read."""
        anuncio = self.servidor({"/anuncio": Resposta(200, INUNDACAO)})
        pdv = self.servidor({"/computador": pagina_pdv(
            f'<iframe id="ad" src="{anuncio.origem("localhost")}/anuncio"></iframe>')})
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas=pastas, nucleos=nucleos)
        self.esperar_pagina(programa, pdv.origem() + "/computador")

        def pedir(*mensagem):
            programa.sonda(f"document.getElementById('ad').contentWindow.postMessage({json.dumps(list(mensagem))},"
                           " '*'); return null", LEITURA)

        def contagem():
            programa.sonda(PEDIR_CONTAGEM, LEITURA)
            return esperar(lambda: programa.sonda("return window.contagem", LEITURA), 20, 0.1, "a contagem do anúncio")
        return programa, pedir, contagem

    def test_recusas_de_um_anuncio_nao_atrasam_o_pdv(self):
        programa, pedir, contagem = self.com_anuncio()
        self.medir(programa, "sem inundação (referência)")
        pedir("comecar")
        # The flood is running: refusals are coming back, and nothing else.
        esperar(lambda: contagem()["recusadas"] >= 50, 60, 0.2, "recusas do anúncio")
        self.medir(programa, "com um anúncio inundando recusas")
        resultado = contagem()
        self.assertEqual(resultado["outras"], [])
        self.assertGreater(resultado["recusadas"], 50)
        self.assertGreater(resultado["bloqueadas"], 0)
        pedir("parar")

    def test_cada_tipo_de_recusa_sozinho(self):
        """Which of the flood's kinds costs the PDV web's calls most: each one alone at its share of the whole
        flood, the ad's calls in flight ended before the next."""
        programa, pedir, contagem = self.com_anuncio()
        # The two huge names are stopped by the content rule (the page's fetch fails); the rest reach the handler
        # and are refused.
        for tipo, campo in (("nomes", "bloqueadas"), ("beirada", "bloqueadas"), ("corpos", "recusadas"),
                            ("estranhos", "recusadas"), ("lembrado", "recusadas")):
            with self.subTest(tipo=tipo):
                antes = contagem()[campo]
                pedir("comecar", tipo)
                esperar(lambda: contagem()[campo] >= antes + 20, 60, 0.2, f"chamadas {tipo} do anúncio")
                self.medir(programa, f"com um anúncio inundando só {tipo}")
                pedir("parar")
                esperar(lambda: contagem()["emVoo"] == 0, 60, 0.2, "o fim das chamadas do anúncio")
                self.assertEqual(contagem()["outras"], [])

    def test_em_dois_nucleos_a_inundacao_nao_derruba_o_pdv(self):
        """A restaurant's computer may have two cores. A call stopped inside the page's process fails there at
        once, yet the engine still reports it to the program: an ad re-sending short stopped calls makes reports
        faster than two cores take them in, and the web process's answers wait behind them until the page is ended
        as hung. The ad floods the shortest name stopped so and a 4 KiB one refused by the handler; the PDV web must
        stay where it is for longer than the hung-page limit."""
        programa, pedir, contagem = self.com_anuncio(nucleos=sorted(os.sched_getaffinity(0))[:2])
        programa.sonda("window.mesmaPagina = true; return null", LEITURA)
        pedir("comecar", "estranhos,beirada")
        esperar(lambda: (c := contagem())["recusadas"] >= 20 and c["bloqueadas"] >= 20, 60, 0.2,
                "chamadas do anúncio")
        # The limit is 30 s, checked every 5 s.
        fim = time.monotonic() + 40
        while time.monotonic() < fim:
            # Waits as long as the web process does; only a replaced document answers otherwise.
            self.assertTrue(programa.sonda("return window.mesmaPagina === true", 60), "o PDV recarregado")
            time.sleep(1)
        self.assertNotIn("stopped answering", programa.stderr())
        self.assertEqual(contagem()["outras"], [])
        pedir("parar")

    def test_a_regra_compilada_numa_partida_serve_na_seguinte(self):
        """The rule is compiled once into the program's cache folder and loaded from there at the next start."""
        pastas = self.pastas()
        pasta = pastas.cache / IDENTIFICADOR / "filtros"
        escritas = []
        for partida in (1, 2):
            with self.subTest(partida=partida):
                programa, pedir, contagem = self.com_anuncio(pastas=pastas)
                pedir("comecar", "beirada")
                esperar(lambda: contagem()["bloqueadas"] >= 5, 60, 0.2, "chamadas paradas pela regra")
                pedir("parar")
                self.assertEqual(contagem()["outras"], [])
                programa.parar()
                escritas.append({c.name: c.stat().st_mtime_ns for c in pasta.iterdir()})
        self.assertEqual(len(escritas[0]), 1, escritas[0])
        self.assertIn("ponte-65536", next(iter(escritas[0])))
        self.assertEqual(escritas[1], escritas[0])  # read, not written again

    def test_corpos_aninhados_do_pdv_nao_o_atrasam(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        programa = self.iniciar(self.configuracao(pdv.origem()))
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        tamanho = programa.sonda(ANINHADOS, LEITURA)
        self.assertGreater(tamanho, 1000 * 1000)
        esperar(lambda: programa.sonda("return window.aninhados.recusados", LEITURA) >= 10, 60, 0.2,
                "corpos aninhados recusados")
        self.medir(programa, "com o PDV mandando corpos aninhados de 1 MiB")
        textos = programa.sonda("window.pararAninhados(); return [...window.aninhados.textos]", LEITURA)
        self.assertEqual([json.loads(t) for t in textos],
                         ["invalid args for command `app_info`: the arguments are nested too deeply"])
