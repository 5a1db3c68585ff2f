"""The program beside the bare engine (bench/piso.cpp) and Chromium in app mode, under Xvfb against one local
HTTPS server: start-up, memory, bridge round trips and idle CPU, printed as one table. Start-up figures are
medians of --vezes starts, the idle and bridge figures come from one run each; every figure is given as a
ratio to the floor measured in the same run, and the targets are goals printed beside the figures, never
checks. Run it through bench/medir.sh, which builds what it needs.

    python3 bench/comparar.py [--curto] [--so partida|sem_conexao|ponte] [--nucleos 8-11] [--env NOME=VALOR]
                              [--executavel build/dev/src/zozoza-pdv] [--piso build/dev/bench/zozoza-piso]

--so runs one group of rows only; --nucleos pins the whole run (display, server, programs) to those cores, so
a busy machine's other work disturbs it less; --env gives the program a variable, to try a start-up lever by
hand. Wall times move with the machine's load; the CPU rows (user + system time of each process tree) move less.
"""

import argparse
import json
import os
import sys
import tempfile
import time
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))
sys.path.insert(0, str(RAIZ / "bench"))

from medidas import cpu_por_minuto, cpu_s, mediana, percentil, pss_kib  # noqa: E402
from servidores import PortaFechada, Resposta, ServidorHttps, gerar_certificado  # noqa: E402
from escritorios import LINHAS_ESCRITORIOS, compositores, medir_escritorios  # noqa: E402
from sujeitos import SujeitoChromium, SujeitoPiso, SujeitoPrograma, chromium_disponivel  # noqa: E402
from tela import Tela  # noqa: E402

# The PDV web of the benchmark. Its first command is app_info through whatever bridge the window has; then
# it tells the server, which notes the instant. In "ponte" mode it times the bridge and posts the figures.
# The page's clock ticks in whole milliseconds, so sequential calls are timed in batches of LOTE.
LOTE = 20
PAGINA_PDV = """<!doctype html><html lang="pt-BR"><head><meta charset="utf-8"><title>PDV</title></head>
<body><h1>PDV de teste</h1><script>
const MODO = %(modo)s, N = %(n)d, LOTE = %(lote)d;
function invocar(comando, argumentos) {
  if (window.zozoza) return window.zozoza.invocar(comando, argumentos);
  return fetch("piso-ponte://invocar/" + encodeURIComponent(comando), {method: "POST",
      headers: {"Content-Type": "application/json"}, body: JSON.stringify(argumentos)})
    .then((r) => r.text()).then(JSON.parse);
}
const avisar = (caminho, corpo) => fetch(caminho, {method: "POST", body: corpo || ""});
async function ponte() {
  const lotes = [];
  for (let l = 0; l < N / LOTE; l++) {
    const t0 = performance.now();
    for (let i = 0; i < LOTE; i++) await invocar("app_info", {});
    lotes.push((performance.now() - t0) / LOTE);
  }
  const t0 = performance.now();
  await Promise.all(Array.from({length: N}, () => invocar("app_info", {})));
  return {lotes, rajada: performance.now() - t0};
}
(async () => {
  if (MODO === "chromium") return avisar("/pronto");
  await invocar("app_info", {});
  await avisar("/pronto");
  if (MODO === "ponte") await avisar("/resultado", JSON.stringify(await ponte()));
})();
</script></body></html>"""


class Servidor(ServidorHttps):
    """The PDV web and the internet probes on one HTTPS port; `modo` says what /computador does next."""

    def __init__(self, certificado, chave):
        super().__init__(certificado, chave)
        self.modo, self.n = "pdv", 0
        self.pasta_inicio = Path(tempfile.mkdtemp(prefix="zozoza-bench-inicio-"))
        self.rotas.update({
            "/computador": lambda _: Resposta(200, PAGINA_PDV % {"modo": json.dumps(self.modo), "n": self.n,
                                                                 "lote": LOTE}),
            "/pronto": Resposta(204), "/resultado": Resposta(204), "/generate_204": Resposta(204),
            "/inicio/index.html": lambda _: Resposta(200, (self.pasta_inicio / "index.html").read_bytes()),
            "/inicio/logo.svg": lambda _: Resposta(200, (self.pasta_inicio / "logo.svg").read_bytes(),
                                                   "image/svg+xml"),
        })

    def navegacao_pdv(self, depois):
        """The first load of /computador as a page (not the start page's opaque probe) since `depois`."""
        for pedido in self.pedidos_de("/computador", "GET"):
            aceita = next((v for k, v in pedido.cabecalhos.items() if k.lower() == "accept"), "")
            if pedido.quando >= depois and "text/html" in aceita:
                return pedido.quando
        return None


class Bancada:
    def __init__(self, opcoes, tela, servidor, fechada):
        self.o, self.tela, self.servidor, self.fechada = opcoes, tela, servidor, fechada
        self.figuras = {}  # (row, subject) -> list of values
        self.contagem = None  # how the last idle window counted CPU time: "cgroup" or "stat"

    def anotar(self, linha, sujeito, valor):
        if valor is not None:
            self.figuras.setdefault((linha, sujeito.nome), []).append(valor)

    def recusadas(self):
        return [self.fechada.origem() + "/generate_204", self.fechada.origem() + "/cdn-cgi/trace"]

    def parado(self, execucao, compositor=None):
        """Idle CPU over the last `janela` seconds of `parado`, then memory: (CPU s per minute of the program,
        of the program with the desktop's compositor, PSS KiB). Every thread's time is counted, those that
        end inside the window too."""
        compositor = compositores(self.tela) if compositor is None else compositor
        time.sleep(self.o.parado - self.o.janela)
        cpu, self.contagem = cpu_por_minuto({"programa": [execucao.pid], "compositor": compositor}, self.o.janela)
        return cpu["programa"], cpu["programa"] + cpu["compositor"], pss_kib(execucao.pid)

    def partida(self, sujeito, contar=True, ocioso=True):
        """A start with the PDV web up: the start-up instants, then (if `ocioso`) memory and CPU idle on the
        PDV web. One not counted ends at its first command."""
        self.servidor.modo = "chromium" if not sujeito.tem_ponte else "pdv"
        marca = time.monotonic()
        execucao = sujeito.iniciar(self.servidor.origem(), self.recusadas(), self.servidor)
        try:
            pronto = self.servidor.esperar_pedido("/pronto", "POST", 60, depois=marca).quando
            if not contar:
                return
            cpu_partida = cpu_s(execucao.pid)
            inicio = execucao.inicio_comando()
            navegacao = self.servidor.navegacao_pdv(marca)
            if ocioso:
                cpu, cpu_desktop, pss = self.parado(execucao)
        finally:
            execucao.parar()
        ms = lambda t: None if t is None else (t - execucao.t0) * 1000  # noqa: E731
        self.anotar("inicio_comando", sujeito, ms(inicio))
        self.anotar("inicio_pedido_pdv", sujeito, ms(navegacao))
        self.anotar("inicio_comando_pdv", sujeito, ms(pronto))
        self.anotar("cpu_partida", sujeito, cpu_partida * 1000)
        if ocioso:
            self.anotar("pss_pdv", sujeito, pss / 1024)
            self.anotar("cpu_pdv", sujeito, cpu / 60 * 100)
            self.anotar("cpu_pdv_x11", sujeito, cpu_desktop / 60 * 100)

    def sem_conexao(self, sujeito, caso):
        """The PDV web down: memory and CPU on the start page's no-connection screen of one case."""
        sondas = [self.servidor.origem() + "/generate_204"] * 2 if caso == "zozoza" else self.recusadas()
        execucao = sujeito.iniciar(self.fechada.origem(), sondas, self.servidor, pagina_inicial_propria=True)
        try:
            cpu, cpu_desktop, pss = self.parado(execucao)
        finally:
            execucao.parar()
        if caso == "computador":
            self.anotar("pss_inicio", sujeito, pss / 1024)
            self.anotar("cpu_computador_x11", sujeito, cpu_desktop / 60 * 100)
        self.anotar(f"cpu_{caso}", sujeito, cpu / 60 * 100)

    def ponte(self, sujeito):
        self.servidor.modo, self.servidor.n = "ponte", self.o.chamadas
        marca = time.monotonic()
        execucao = sujeito.iniciar(self.servidor.origem(), self.recusadas(), self.servidor)
        try:
            pedido = self.servidor.esperar_pedido("/resultado", "POST", 900, depois=marca)
        finally:
            execucao.parar()
        resultado = json.loads(pedido.corpo)
        self.anotar("ponte_mediana", sujeito, mediana(resultado["lotes"]))
        self.anotar("ponte_p99", sujeito, percentil(resultado["lotes"], 0.99))
        self.anotar("ponte_rajada", sujeito, resultado["rajada"])


# Row key, label, unit, target text. New rows (serial_ler, update download) go here and in `medir`.
LINHAS = [
    ("inicio_comando", "início → 1º comando da página inicial", "ms", ""),
    ("inicio_pedido_pdv", "início → 1º pedido do PDV web", "ms", "≤ Chromium"),
    ("inicio_comando_pdv", "início → 1º comando do PDV web", "ms", "≤ Chromium"),
    ("cpu_partida", "CPU da árvore até o 1º comando do PDV web", "ms CPU", ""),
    ("pss_inicio", "PSS, página inicial (sem conexão) parada", "MiB", "≤ 1,05 × piso"),
    ("pss_pdv", "PSS, PDV web parado", "MiB", "≤ 1,05 × piso"),
    ("ponte_mediana", "ponte app_info em sequência: mediana", "ms", "≤ 1,10 × piso"),
    ("ponte_p99", "ponte app_info em sequência: p99", "ms", "≤ 1,10 × piso"),
    ("ponte_rajada", "ponte app_info em rajada: total", "ms", "≤ 1,10 × piso"),
    ("cpu_pdv", "CPU parado no PDV web", "% núcleo", "< 0,1 %"),
    ("cpu_computador", "CPU parado, sem conexão: computador", "% núcleo", "< 1 %"),
    ("cpu_zozoza", "CPU parado, sem conexão: zozoza", "% núcleo", "< 1 %"),
    *LINHAS_ESCRITORIOS,
]


def celula(valor, piso):
    if valor is None:
        return "—"
    texto = f"{valor:.2f}" if valor < 10 else f"{valor:.0f}"
    if piso:
        texto += f" ({valor / piso:.2f}×)"
    return texto


def imprimir(bancada, sujeitos, opcoes):
    nomes = [s.nome for s in sujeitos]
    largura = 48
    print(f"\n{'medida (mediana)':<{largura}} {'unid.':<9}" + "".join(f"{n:>20}" for n in nomes) + "   meta")
    for chave, rotulo, unidade, meta in LINHAS:
        valores = {n: mediana(bancada.figuras.get((chave, n), [])) for n in nomes}
        piso = valores.get(SujeitoPiso.nome)
        print(f"{rotulo:<{largura}} {unidade:<9}" + "".join(f"{celula(valores[n], piso):>20}" for n in nomes)
              + f"   {meta}")
    print(f"\nPartidas: {opcoes.partidas}; paradas: {opcoes.paradas} por tela; ponte: {opcoes.chamadas} chamadas"
          f" × {opcoes.rodadas_ponte} (sequência em lotes de {LOTE}: o relógio da página é de 1 ms); memória após"
          f" {opcoes.parado:.0f} s parado, CPU nos {opcoes.janela:.0f} s antes dela. (×) = razão ao piso.")
    if bancada.contagem == "cgroup":
        print("CPU: todo o tempo de cada thread, as que terminam na janela também (um cgroup só da medida).")
    elif bancada.contagem == "stat":
        print("CPU: user + system de cada processo vivo, em passos de 10 ms (sem cgroup gravável: rode como root).")
    print("Compositor: X11 = Xvfb + openbox; sway e GNOME Shell sem tela (headless), renderização por software.")
    if opcoes.nucleos:
        print(f"Fixado nos núcleos {','.join(map(str, sorted(opcoes.nucleos)))}.")
    if opcoes.env:
        print("Programa com " + " ".join(f"{n}={v}" for n, v in opcoes.env) + ".")
    if opcoes.curto:
        print("Modo curto: uma passada só para provar que roda; estes números não medem nada.")
    if any(s.nome == "piso sem composição" for s in sujeitos):
        print("Sem GPU o programa pinta sem a composição do motor; \"piso sem composição\" faz o mesmo, e a"
              " distância entre ele e o programa é o custo do próprio programa.")


def medir(bancada, sujeitos, opcoes):
    grupos = {opcoes.so} if opcoes.so else {"partida", "sem_conexao", "ponte", "escritorios"}
    if opcoes.curto:
        grupos.discard("escritorios")  # each desktop takes its own start: not for the quick pass
    for sujeito in sujeitos:
        if opcoes.aquecer:
            bancada.partida(sujeito, contar=False)  # the first start of a new profile is not a morning start
    # Every start times the start-up; the last `paradas` of them also stay idle on the PDV web.
    for rodada in range(opcoes.partidas if "partida" in grupos else 0):
        for sujeito in sujeitos:
            bancada.partida(sujeito, ocioso=rodada >= opcoes.partidas - opcoes.paradas)
    for _ in range(opcoes.paradas if "sem_conexao" in grupos else 0):
        for caso in opcoes.casos:
            for sujeito in sujeitos:
                bancada.sem_conexao(sujeito, caso)
    for _ in range(opcoes.rodadas_ponte if "ponte" in grupos else 0):
        for sujeito in (s for s in sujeitos if s.tem_ponte):
            bancada.ponte(sujeito)
    if "escritorios" in grupos:
        medir_escritorios(bancada, opcoes)
    # The serial bridge (serial_ler on an open port) and the update download add their runs here.


def nucleos(texto):
    """'8-11' or '2,3,5' as a set of core numbers."""
    achados = set()
    for parte in texto.split(","):
        inicio, _, fim = parte.partition("-")
        achados.update(range(int(inicio), int(fim or inicio) + 1))
    return achados


def variavel(texto):
    nome, igual, valor = texto.partition("=")
    if not nome or not igual:
        raise argparse.ArgumentTypeError(f"esperava NOME=VALOR: {texto!r}")
    return nome, valor


def opcoes_da_linha():
    argumentos = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    argumentos.add_argument("--curto", action="store_true", help="one quick pass, only to prove that it runs")
    argumentos.add_argument("--executavel", default=str(RAIZ / "build/dev/src/zozoza-pdv"))
    argumentos.add_argument("--piso", default=str(RAIZ / "build/dev/bench/zozoza-piso"))
    argumentos.add_argument("--sem-chromium", action="store_true")
    argumentos.add_argument("--vezes", type=int, default=3, help="starts per program with the PDV web up")
    argumentos.add_argument("--so", choices=["partida", "sem_conexao", "ponte", "escritorios"],
                            help="only this group of rows")
    argumentos.add_argument("--nucleos", type=nucleos, help="pin the run to these cores, e.g. 8-11 or 2,3")
    argumentos.add_argument("--env", action="append", default=[], type=variavel, metavar="NOME=VALOR",
                            help="an environment variable for the program (repeatable)")
    opcoes = argumentos.parse_args()
    if opcoes.curto:
        opcoes.partidas, opcoes.paradas, opcoes.rodadas_ponte, opcoes.chamadas = 1, 1, 1, 200
        opcoes.parado, opcoes.janela, opcoes.aquecer, opcoes.casos = 1.0, 1.0, False, ["computador"]
    else:
        # Idle figures from one stay per screen: the scheduler's count makes 5 s of an idle program exact.
        opcoes.partidas, opcoes.paradas, opcoes.rodadas_ponte, opcoes.chamadas = opcoes.vezes, 1, 1, 10000
        opcoes.parado, opcoes.janela, opcoes.aquecer, opcoes.casos = 10.0, 5.0, True, ["computador", "zozoza"]
    return opcoes


def main():
    opcoes = opcoes_da_linha()
    if opcoes.nucleos:
        os.sched_setaffinity(0, opcoes.nucleos)  # inherited by everything started from here
    with tempfile.TemporaryDirectory(prefix="zozoza-bench-") as pasta:
        certificado, chave = gerar_certificado(pasta)
        tela = Tela().iniciar()
        fechada = PortaFechada()
        servidor = Servidor(certificado, chave)
        sujeitos = [SujeitoPrograma(tela, certificado, Path(opcoes.executavel).resolve(), dict(opcoes.env)),
                    SujeitoPiso(tela, certificado, Path(opcoes.piso).resolve())]
        if not opcoes.curto and not Path("/dev/dri").exists():
            sujeitos.append(SujeitoPiso(tela, certificado, Path(opcoes.piso).resolve(), sem_composicao=True))
        if opcoes.sem_chromium or not chromium_disponivel():
            print("Chromium ausente (pacote chromium; bench/medir.sh o instala): coluna omitida.")
        else:
            sujeitos.append(SujeitoChromium(tela, certificado))
        try:
            bancada = Bancada(opcoes, tela, servidor, fechada)
            bancada.certificado = certificado
            medir(bancada, sujeitos, opcoes)
            imprimir(bancada, sujeitos, opcoes)
        finally:
            for sujeito in sujeitos:
                sujeito.limpar()
            servidor.parar()
            fechada.parar()
            tela.parar()


if __name__ == "__main__":
    main()
