"""Refused bridge calls cost the PDV web nothing: while an ad frame floods refused calls of every size, or the PDV
web itself sends deeply nested 1 MiB bodies, its own app_info keeps answering. Prints the round trip's p50 and
p99 (a figure to watch, never a pass mark: this machine is shared)."""

import json
import statistics

from ambiente import LEITURA, CasoE2E, pagina_pdv, preparar_modulo
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

VOLTAS = 300

# Keeps `emVoo` refused calls in flight until told to stop: huge names, huge bodies, odd names.
INUNDACAO = """<!doctype html><script>
"use strict";
const alvo = "zozoza-ponte://invocar/";
// Built once: the frame's own work on its strings is not what is measured.
const nomeGrande = alvo + "a".repeat(1 << 20), corpoGrande = "[" + "0,".repeat(5 << 20) + "0]";
const nomeEstranho = alvo + encodeURIComponent("Comando\\u00e7" + "x".repeat(4096));
const tipos = [
  () => [nomeGrande, "{}"],
  () => [alvo + "app_info", corpoGrande],
  () => [nomeEstranho, "{}"],
  () => [alvo + "lembrado", "{}"],
];
let parar = false, recusadas = 0, bloqueadas = 0, outras = [], n = 0;
function uma() {
  if (parar) return;
  const [url, corpo] = tipos[n++ % tipos.length]();
  fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: corpo })
    .then((r) => r.text().then((t) => { if (r.status === 400) recusadas++; else outras.push(t.slice(0, 80)); }),
          // A huge name is stopped before it leaves the page's process: the fetch fails.
          (e) => { if (e instanceof TypeError) bloqueadas++; else outras.push(String(e)); })
    .finally(uma);
}
addEventListener("message", (e) => {
  if (e.data === "comecar") for (let i = 0; i < 32; i++) uma();
  if (e.data === "contar") parent.postMessage({ recusadas, bloqueadas, outras: outras.slice(0, 5) }, "*");
  if (e.data === "parar") parar = true;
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

    def test_recusas_de_um_anuncio_nao_atrasam_o_pdv(self):
        anuncio = self.servidor({"/anuncio": Resposta(200, INUNDACAO)})
        pdv = self.servidor({"/computador": pagina_pdv(
            f'<iframe id="ad" src="{anuncio.origem("localhost")}/anuncio"></iframe>')})
        programa = self.iniciar(self.configuracao(pdv.origem()))
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        self.medir(programa, "sem inundação (referência)")
        programa.sonda("document.getElementById('ad').contentWindow.postMessage('comecar', '*'); return null", LEITURA)

        def contagem():
            programa.sonda(PEDIR_CONTAGEM, LEITURA)
            return esperar(lambda: programa.sonda("return window.contagem", LEITURA), 20, 0.1, "a contagem do anúncio")
        # The flood is running: refusals are coming back, and nothing else.
        esperar(lambda: contagem()["recusadas"] >= 50, 60, 0.2, "recusas do anúncio")
        self.medir(programa, "com um anúncio inundando recusas")
        resultado = contagem()
        self.assertEqual(resultado["outras"], [])
        self.assertGreater(resultado["recusadas"], 50)
        self.assertGreater(resultado["bloqueadas"], 0)
        programa.sonda("document.getElementById('ad').contentWindow.postMessage('parar', '*'); return null", LEITURA)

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
