"""Measures the serial bridge in the real program under Xvfb and prints figures (never fails on a time):
latency from a byte written by the device to its arrival in a serial_ler answer polled every 10 ms, the
reader's CPU time per idle open port per minute, sustained 115200-baud reception polled every 100 ms
with the count of bytes lost, the event loop's answer time (app_info) idle and during a 300 KB write to a
slow device, and 300 KB written to one port and to two ports at once. Pseudo-terminals are the devices.

    python3 bench/serial.py [--executavel build/dev/src/zozoza-pdv] [--segundos 10]
"""

import argparse
import json
import os
import random
import statistics
import sys
import tempfile
import threading
import time
import tty
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))

from programa import Pastas, Programa  # noqa: E402
from servidores import PortaFechada, Resposta, ServidorHttps, gerar_certificado  # noqa: E402
from tela import Tela, esperar  # noqa: E402

# Polls serial_ler on a fixed schedule and keeps, per answer, the page's wall clock and the bytes.
SONDAGEM = """
window.__serial = {chegadas: [], fim: false};
const nome = %s, passo = %d;
(async () => {
  let proximo = performance.now();
  while (!window.__serial.fim) {
    const bytes = await window.zozoza.invocar('serial_ler', {nome});
    if (bytes.length) window.__serial.chegadas.push([performance.timeOrigin + performance.now(), bytes]);
    proximo += passo;
    await new Promise((r) => setTimeout(r, Math.max(0, proximo - performance.now())));
  }
})();
return null;
"""


# A slow device's port speed: 921600 baud puts 92 kB/s on the line, and the device drains at about 100 kB/s.
VELOCIDADE_LENTA = 921600
TAXA_LENTA = 100_000
TAMANHO_LONGO = 300_000

# Bytes below 100 keep 300 KB of them under the bridge's 1 MiB body; the arrays are built before any clock.
PREPARAR_ESCRITAS = """
window.__longos = {};
for (const nome of %s) window.__longos[nome] = Array.from({length: %d}, (_, i) => i %% 100);
return null;
"""

# Answer times of app_info, sequential, in ms: `quantas` of them, or while the long write (started by the
# same call when `nome` is given) goes on.
AMOSTRAR = """
const nome = %s, quantas = %d, tempos = [];
let fim = null;
if (nome) window.zozoza.invocar('serial_escrever', {nome, dados: window.__longos[nome]})
  .then(() => { fim = 'ok'; }, (e) => { fim = 'erro: ' + e; });
while (nome ? fim === null : tempos.length < quantas) {
  const t0 = performance.now();
  await window.zozoza.invocar('app_info', {});
  tempos.push(performance.now() - t0);
}
return [tempos, fim];
"""

# Wall time of writing the prepared 300 KB to each of `nomes` at once.
ESCREVER_JUNTOS = """
const nomes = %s, t0 = performance.now();
const fins = await Promise.allSettled(nomes.map((nome) =>
  window.zozoza.invocar('serial_escrever', {nome, dados: window.__longos[nome]})));
return [performance.now() - t0, fins.map((f) => f.status === 'fulfilled' ? 'ok' : String(f.reason))];
"""


class Pty:
    def __init__(self):
        self.mestre, self.escravo = os.openpty()
        tty.setraw(self.escravo)
        self.nome = os.ttyname(self.escravo)


class Dreno:
    """A slow device: takes what the program writes at about `taxa` bytes a second, on a thread."""

    def __init__(self, pty, taxa, quantos):
        self.recebidos = 0
        self._fio = threading.Thread(target=self._drenar, args=(pty.mestre, taxa, quantos), daemon=True)
        self._fio.start()

    def _drenar(self, mestre, taxa, quantos):
        inicio = time.monotonic()
        os.set_blocking(mestre, False)
        while self.recebidos < quantos and time.monotonic() - inicio < 120:
            devidos = int((time.monotonic() - inicio) * taxa) - self.recebidos
            if devidos > 0:
                try:
                    self.recebidos += len(os.read(mestre, min(devidos, 65536)))
                except BlockingIOError:
                    pass
            time.sleep(0.01)

    def esperar(self):
        self._fio.join()


def percentil(valores, q):
    valores = sorted(valores)
    return valores[min(len(valores) - 1, int(q * len(valores)))]


def desvio_do_relogio(programa):
    """Page wall clock minus this process's, from the probe call with the shortest round trip."""
    melhor = None
    for _ in range(30):
        antes = time.time()
        pagina = programa.sonda("return performance.timeOrigin + performance.now()") / 1000
        depois = time.time()
        if melhor is None or depois - antes < melhor[0]:
            melhor = (depois - antes, pagina - (antes + depois) / 2)
    return melhor[1], melhor[0]


def tempo_cpu_ns(pid, tids):
    total = 0
    for tid in tids:
        try:
            total += int(Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()[0])
        except OSError:
            pass
    return total


def latencia(programa, amostras):
    pty = Pty()
    programa.invocar("serial_abrir", {"nome": pty.nome, "velocidade": 9600})
    desvio, ida_e_volta = desvio_do_relogio(programa)
    programa.sonda(SONDAGEM % (repr(pty.nome), 10))
    enviados = []
    for i in range(amostras):
        time.sleep(0.03 + random.random() * 0.02)  # off the poll's rhythm
        enviados.append(time.time())
        os.write(pty.mestre, bytes([i % 256]))
    time.sleep(0.2)
    chegadas = programa.sonda("window.__serial.fim = true; return window.__serial.chegadas")
    por_byte = [t / 1000 - desvio for t, bytes_ in chegadas for _ in bytes_]
    ms = [(c - e) * 1000 for c, e in zip(por_byte, enviados)]
    programa.invocar("serial_fechar", {"nome": pty.nome})
    print(f"latência byte → resposta de serial_ler (sondagem a cada 10 ms, {len(ms)} de {amostras} bytes):"
          f" mediana {statistics.median(ms):.2f} ms, p99 {percentil(ms, 0.99):.2f} ms"
          f"  (relógios alinhados a ±{ida_e_volta * 500:.2f} ms)")


def cpu_ocioso(programa, portas, segundos):
    ptys = [Pty()]
    programa.invocar("serial_abrir", {"nome": ptys[0].nome, "velocidade": 9600})
    antes = set(os.listdir(f"/proc/{programa.pid}/task"))
    ptys += [Pty() for _ in range(portas)]
    for pty in ptys[1:]:
        programa.invocar("serial_abrir", {"nome": pty.nome, "velocidade": 9600})
    leitores = set(os.listdir(f"/proc/{programa.pid}/task")) - antes
    inicio = tempo_cpu_ns(programa.pid, leitores)
    time.sleep(segundos)
    gasto = tempo_cpu_ns(programa.pid, leitores) - inicio
    for pty in ptys:
        programa.invocar("serial_fechar", {"nome": pty.nome})
    por_minuto = gasto / 1e6 / len(leitores) * 60 / segundos
    print(f"CPU do leitor por porta aberta ociosa: {por_minuto:.1f} ms por minuto"
          f"  ({len(leitores)} leitores, {segundos:.0f} s)")


def recepcao_continua(programa, segundos):
    pty = Pty()
    os.set_blocking(pty.mestre, False)
    programa.invocar("serial_abrir", {"nome": pty.nome, "velocidade": 115200})
    programa.sonda(SONDAGEM % (repr(pty.nome), 100))
    taxa = 115200 / 10  # 8N1: ten bits a byte
    enviados, recusados, proximo = 0, 0, 0
    inicio = time.monotonic()
    while (agora := time.monotonic() - inicio) < segundos:
        devidos = int(agora * taxa) - enviados - recusados
        if devidos > 0:
            dados = bytes((enviados + i) % 256 for i in range(devidos))
            try:
                escritos = os.write(pty.mestre, dados)
            except BlockingIOError:
                escritos = 0
            enviados += escritos
            recusados += devidos - escritos
        proximo += 0.005
        time.sleep(max(0, inicio + proximo - time.monotonic()))
    time.sleep(0.5)
    resultado = programa.sonda("""window.__serial.fim = true;
        let total = 0, fora = 0, esperado = 0;
        for (const [, bytes] of window.__serial.chegadas) for (const b of bytes) {
          if (b !== esperado) fora++;
          esperado = (b + 1) %% 256; total++;
        }
        const maior = Math.max(0, ...window.__serial.chegadas.map(([, b]) => b.length));
        return [total, fora, maior];""".replace("%%", "%"))
    recebidos, fora_de_ordem, maior = resultado
    programa.invocar("serial_fechar", {"nome": pty.nome})
    print(f"recepção contínua a 115200 baud por {segundos:.0f} s, serial_ler a cada 100 ms: {enviados} bytes"
          f" enviados, {recebidos} recebidos, {enviados - recebidos} perdidos, {fora_de_ordem} fora de sequência"
          f"; maior resposta {maior} bytes; o terminal recusou {recusados}")


def resumo(tempos):
    return (f"média {statistics.mean(tempos):.2f} ms, mediana {statistics.median(tempos):.2f} ms, p99 {percentil(tempos, 0.99):.2f} ms,"
            f" máximo {max(tempos):.2f} ms")


def laco_durante_escrita_longa(programa):
    pty = Pty()
    programa.invocar("serial_abrir", {"nome": pty.nome, "velocidade": VELOCIDADE_LENTA})
    ocioso, _ = programa.sonda(AMOSTRAR % ("null", 500), 60)
    programa.sonda(PREPARAR_ESCRITAS % (json.dumps([pty.nome]), TAMANHO_LONGO))
    dreno = Dreno(pty, TAXA_LENTA, TAMANHO_LONGO)
    durante, fim = programa.sonda(AMOSTRAR % (json.dumps(pty.nome), 0), 120)
    dreno.esperar()
    programa.invocar("serial_fechar", {"nome": pty.nome})
    print(f"app_info sem escrita ({len(ocioso)} chamadas): {resumo(ocioso)}")
    # The first call waits behind the bridge's decoding of the write's own 300 KB of arguments, which
    # happens on the loop before the write is handed to a worker: shown apart from the write itself.
    print(f"app_info durante {TAMANHO_LONGO // 1000} KB escritos a um dispositivo de ~{TAXA_LENTA // 1000} kB/s"
          f" ({len(durante)} chamadas, escrita: {fim}): {resumo(durante[1:])}; a primeira, atrás da"
          f" decodificação dos argumentos da escrita, {durante[0]:.2f} ms  (relógio da página: passos de 1 ms)")


def duas_portas_ao_mesmo_tempo(programa):
    ptys = [Pty(), Pty()]
    nomes = [pty.nome for pty in ptys]
    for nome in nomes:
        programa.invocar("serial_abrir", {"nome": nome, "velocidade": VELOCIDADE_LENTA})
    programa.sonda(PREPARAR_ESCRITAS % (json.dumps(nomes), TAMANHO_LONGO))
    drenos = [Dreno(ptys[0], TAXA_LENTA, TAMANHO_LONGO)]
    uma, fins_uma = programa.sonda(ESCREVER_JUNTOS % json.dumps(nomes[:1]), 120)
    drenos[0].esperar()
    drenos += [Dreno(pty, TAXA_LENTA, TAMANHO_LONGO) for pty in ptys]
    duas, fins_duas = programa.sonda(ESCREVER_JUNTOS % json.dumps(nomes), 120)
    for dreno in drenos:
        dreno.esperar()
    for nome in nomes:
        programa.invocar("serial_fechar", {"nome": nome})
    print(f"{TAMANHO_LONGO // 1000} KB a um dispositivo de ~{TAXA_LENTA // 1000} kB/s: uma porta {uma / 1000:.2f} s"
          f" ({', '.join(fins_uma)}); duas portas ao mesmo tempo {duas / 1000:.2f} s ({', '.join(fins_duas)})")


def main():
    argumentos = argparse.ArgumentParser(description=__doc__)
    argumentos.add_argument("--executavel", default=str(RAIZ / "build/dev/src/zozoza-pdv"))
    argumentos.add_argument("--segundos", type=float, default=10)
    argumentos.add_argument("--amostras", type=int, default=400)
    argumentos.add_argument("--portas", type=int, default=8)
    opcoes = argumentos.parse_args()
    os.environ["ZOZOZA_EXECUTAVEL"] = str(Path(opcoes.executavel).resolve())

    with tempfile.TemporaryDirectory(prefix="zozoza-bench-") as pasta:
        certificado, chave = gerar_certificado(pasta)
        tela = Tela().iniciar()
        fechada = PortaFechada()
        pdv = ServidorHttps(certificado, chave, {"/computador": Resposta(200, "<!doctype html><title>PDV</title>")})
        pastas = Pastas()
        try:
            configuracao = {"origem_pdv": pdv.origem(), "certificados": str(certificado),
                            "sondas_internet": [fechada.origem() + "/a", fechada.origem() + "/b"]}
            programa = Programa(tela, pastas, configuracao).iniciar()
            programa.janela()
            esperar(lambda: programa.endereco() == pdv.origem() + "/computador", 30, 0.05, "o PDV web")
            latencia(programa, opcoes.amostras)
            cpu_ocioso(programa, opcoes.portas, opcoes.segundos)
            recepcao_continua(programa, opcoes.segundos)
            laco_durante_escrita_longa(programa)
            duas_portas_ao_mesmo_tempo(programa)
        finally:
            if "programa" in locals():
                programa.parar()
            pdv.parar()
            fechada.parar()
            tela.parar()
            pastas.limpar()


if __name__ == "__main__":
    main()
