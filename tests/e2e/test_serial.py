"""The serial bridge in the real program: the PDV web drives the commands, pseudo-terminals are the devices."""

import array
import fcntl
import json
import os
import select
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest
from pathlib import Path

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from programa import RAIZ
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

FECHADA = ("erro", "Porta fechada.", "string")
NOME_COM_NULO = ("erro", "Nome de porta inválido: contém um caractere nulo.", "string")

# Starts a long write from the page and keeps how it ended in window.__escrita (null while it goes on).
# Bytes below 100 keep 300 KB of them under the bridge's 1 MiB body.
ESCREVER_LONGO = """
window.__escrita = null;
const dados = Array.from({length: %d}, (_, i) => i %% 100);
window.zozoza.invocar('serial_escrever', {nome: %s, dados})
  .then(() => { window.__escrita = 'ok'; }, (e) => { window.__escrita = 'erro: ' + e; });
return null;
"""


class Pty:
    """A device: the test holds the master side; the program opens the slave by its name."""

    def __init__(self):
        self.mestre, self.escravo = os.openpty()
        tty.setraw(self.escravo)  # the program sets its own mode; nothing echoes before it does
        self.nome = os.ttyname(self.escravo)

    def enviar(self, dados):
        os.write(self.mestre, bytes(dados))

    def receber(self, tempo=0.5):
        """What the program wrote within `tempo` seconds of silence."""
        dados = b""
        while select.select([self.mestre], [], [], tempo)[0]:
            dados += os.read(self.mestre, 4096)
            tempo = 0.1
        return dados

    def pendentes(self):
        """Bytes the program wrote that this side has not read yet."""
        n = array.array("i", [0])
        fcntl.ioctl(self.mestre, termios.FIONREAD, n)
        return n[0]

    def drenar(self, quantos):
        """Reads until `quantos` bytes came (a slow device catching up), on a thread; join() gives them."""
        recebidos = bytearray()

        def ler():
            while len(recebidos) < quantos and select.select([self.mestre], [], [], 10)[0]:
                recebidos.extend(os.read(self.mestre, 65536))
        leitor = threading.Thread(target=ler)
        leitor.start()
        return lambda: (leitor.join(), bytes(recebidos))[1]

    def desligar(self):
        """An unplugged adapter: the device side goes away."""
        for fd in (self.mestre, self.escravo):
            if fd is not None:
                os.close(fd)
        self.mestre = self.escravo = None

    def livre(self):
        """Whether another program could take the device now (the program's open holds an exclusive lock)."""
        fd = os.open(self.nome, os.O_RDWR | os.O_NOCTTY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
        finally:
            os.close(fd)


class TestSerial(CasoE2E):
    def setUp(self):
        self.pdv = self.servidor({"/computador": pagina_pdv()})
        self.programa = self.iniciar(self.configuracao(self.pdv.origem()))
        self.esperar_pagina(self.programa, self.pdv.origem() + "/computador")

    def pty(self):
        pty = Pty()
        self.addCleanup(pty.desligar)
        return pty

    def invocar(self, comando, **argumentos):
        return self.programa.invocar(comando, argumentos)

    def abrir(self, nome, velocidade=9600):
        self.assertEqual(self.invocar("serial_abrir", nome=nome, velocidade=velocidade), ("ok", None))

    def colher(self, nome, quantos, tempo=5.0):
        """Polls serial_ler until `quantos` bytes came; returns them all."""
        recebidos = []
        limite = time.monotonic() + tempo
        while len(recebidos) < quantos and time.monotonic() < limite:
            resultado = self.invocar("serial_ler", nome=nome)
            self.assertEqual(resultado[0], "ok", resultado)
            recebidos += resultado[1]
            time.sleep(0.02)
        return recebidos

    def escrever_longo(self, pty, quantos):
        """A write from the page that stalls: the device reads nothing until the test says so."""
        self.programa.sonda(ESCREVER_LONGO % (quantos, json.dumps(pty.nome)))
        esperar(lambda: pty.pendentes() > 0, 10, 0.02, "a escrita começar")

    def fim_da_escrita(self):
        return self.programa.sonda("return window.__escrita")

    def test_troca_com_a_balanca_simulada(self):
        balanca = subprocess.Popen(
            [sys.executable, str(RAIZ / "tools" / "balanca_simulada.py"), "--intervalo", "0",
             "--pesos", "1250,I,-40,S,0"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(balanca.stdout.close)
        self.addCleanup(balanca.wait, 10)
        self.addCleanup(balanca.terminate)
        nome = balanca.stdout.readline().strip()
        self.abrir(nome)
        self.assertEqual(self.invocar("serial_ler", nome=nome), ("ok", []))
        self.assertEqual(self.invocar("serial_escrever", nome=nome, dados=[]), ("ok", None))
        for esperado in (b"01250", b"IIIII", b"NNNNN", b"SSSSS", b"00000"):
            with self.subTest(peso=esperado):
                self.assertEqual(self.invocar("serial_escrever", nome=nome, dados=[5]), ("ok", None))
                self.assertEqual(bytes(self.colher(nome, 7)), b"\x02" + esperado + b"\x03")
        # A pseudo-terminal is no USB port: the listing does not show it, and answers an array all the same.
        estado, portas = self.invocar("serial_portas")
        self.assertEqual(estado, "ok")
        self.assertNotIn(nome, [p["nome"] for p in portas])
        for porta in portas:
            self.assertEqual(list(porta), ["nome", "usbVendorId", "usbProductId", "produto"])
        self.assertEqual(self.invocar("serial_fechar", nome=nome), ("ok", None))

    def test_enquadramento_bytes_tipados_e_linhas_de_modem(self):
        pty = self.pty()
        # A bad framing value is refused naming it, and the device is not touched.
        self.assertEqual(self.invocar("serial_abrir", nome=pty.nome, velocidade=9600, paridade="even"),
                         ("erro", "invalid args `paridade` for command `serial_abrir`: "
                                  'expected "nenhuma", "par" or "impar", found string "even"', "string"))
        self.assertTrue(pty.livre(), "nothing was opened")
        self.assertEqual(self.invocar("serial_abrir", nome=pty.nome, velocidade=4800, bitsDados=7,
                                      paridade="impar", bitsParada=2, controleFluxo="rtscts"), ("ok", None))
        # Read back from the device side. A pseudo-terminal forces CS8 and drops PARENB whatever is set,
        # so the data bits and parity on/off are the unit tests' to prove; the rest it keeps.
        cflag = termios.tcgetattr(pty.mestre)[2]
        self.assertEqual(cflag & (termios.PARODD | termios.CSTOPB | termios.CRTSCTS),
                         termios.PARODD | termios.CSTOPB | termios.CRTSCTS)
        # Typed arrays from the page go as their bytes; what comes back is still an array of numbers.
        escrito = self.programa.sonda(f"""
const nome = {json.dumps(pty.nome)};
const r = [];
for (const dados of [new Uint8Array([5, 200, 0, 255]), new Uint8ClampedArray([1, 2]),
                     new Uint8Array(new ArrayBuffer(8), 2, 3).fill(7)]) {{
  r.push(await window.zozoza.invocar('serial_escrever', {{nome, dados}}));
}}
try {{ await window.zozoza.invocar('serial_escrever', {{nome, dados: new Uint16Array([1, 256])}}); }}
catch (e) {{ r.push(e); }}
return r;""")
        self.assertEqual(escrito, [None, None, None, "invalid args `dados` for command `serial_escrever`: "
                                                      "element 1: expected an integer from 0 to 255, found number 256"])
        self.assertEqual(pty.receber(), bytes([5, 200, 0, 255, 1, 2, 7, 7, 7]))
        pty.enviar(b"\x80\x01")
        self.assertEqual(self.colher(pty.nome, 2), [0x80, 0x01])
        # A pseudo-terminal has no modem lines: the system's text, and the port goes on working.
        sem_linhas = ("erro", "Inappropriate ioctl for device (os error 25)", "string")
        self.assertEqual(self.invocar("serial_sinais", nome=pty.nome, dtr=True, rts=False), sem_linhas)
        self.assertEqual(self.invocar("serial_sinais", nome=pty.nome), sem_linhas)
        self.assertEqual(self.invocar("serial_sinais", nome="/dev/nunca-aberta", dtr=True), FECHADA)
        self.assertEqual(self.invocar("serial_escrever", nome=pty.nome, dados=[9]), ("ok", None))
        self.assertEqual(pty.receber(), b"\x09")
        self.assertIn("serial_sinais", self.invocar("app_info")[1]["comandos"])

    def test_5000_bytes_entre_duas_leituras_dao_os_4096_mais_novos(self):
        pty = self.pty()
        self.abrir(pty.nome, 115200)
        enviados = bytes(i % 251 for i in range(5000))
        pty.enviar(enviados)
        time.sleep(0.5)  # the reader takes everything within a few read timeouts
        estado, recebidos = self.invocar("serial_ler", nome=pty.nome)
        self.assertEqual(estado, "ok")
        self.assertEqual(bytes(recebidos), enviados[-4096:])
        self.assertEqual(self.invocar("serial_ler", nome=pty.nome), ("ok", []))

    def test_dispositivo_desligado_responde_o_erro_da_escrita_e_depois_porta_fechada(self):
        pty = self.pty()
        self.abrir(pty.nome)
        pty.enviar(b"ok")
        self.assertEqual(bytes(self.colher(pty.nome, 2)), b"ok")
        pty.desligar()
        time.sleep(0.2)  # the reader sees the hang-up within one read timeout
        self.assertEqual(self.invocar("serial_escrever", nome=pty.nome, dados=[5]),
                         ("erro", "Input/output error (os error 5)", "string"))
        self.assertEqual(self.invocar("serial_ler", nome=pty.nome), FECHADA)
        self.assertEqual(self.invocar("serial_ler", nome=pty.nome), FECHADA)
        self.assertEqual(self.invocar("serial_escrever", nome=pty.nome, dados=[5]), FECHADA)
        self.assertEqual(self.invocar("serial_fechar", nome=pty.nome), ("ok", None))

    def test_reabrir_logo_apos_fechar_e_abrir_em_outro_programa_depois(self):
        pty = self.pty()
        for vez in range(5):
            with self.subTest(vez=vez):
                self.abrir(pty.nome)
                self.assertFalse(pty.livre(), "open ports are exclusive")
                pty.enviar(b"x")
                self.assertEqual(self.colher(pty.nome, 1), [ord("x")])
                self.assertEqual(self.invocar("serial_fechar", nome=pty.nome), ("ok", None))
                # Answered only once the device is free: another program can take it at once.
                self.assertTrue(pty.livre())
        # An open of a name that is open closes the old entry first; its unread bytes are lost.
        self.abrir(pty.nome)
        pty.enviar(b"velho")
        time.sleep(0.2)
        self.abrir(pty.nome)
        self.assertEqual(self.invocar("serial_ler", nome=pty.nome), ("ok", []))
        self.assertEqual(self.invocar("serial_fechar", nome=pty.nome), ("ok", None))
        self.assertEqual(self.invocar("serial_ler", nome=pty.nome), FECHADA)
        self.assertTrue(pty.livre())

    def test_nomes_que_diferem_so_na_caixa_sao_portas_distintas(self):
        pasta = tempfile.TemporaryDirectory(prefix="serial-nomes-")
        self.addCleanup(pasta.cleanup)
        maiuscula, minuscula = self.pty(), self.pty()
        nome_maiusculo, nome_minusculo = f"{pasta.name}/BALANCA", f"{pasta.name}/balanca"
        os.symlink(maiuscula.nome, nome_maiusculo)
        os.symlink(minuscula.nome, nome_minusculo)
        self.abrir(nome_maiusculo)
        self.abrir(nome_minusculo)
        maiuscula.enviar(b"A")
        minuscula.enviar(b"a")
        self.assertEqual(self.colher(nome_maiusculo, 1), [ord("A")])
        self.assertEqual(self.colher(nome_minusculo, 1), [ord("a")])
        self.assertEqual(self.invocar("serial_fechar", nome=nome_minusculo), ("ok", None))
        self.assertEqual(self.invocar("serial_escrever", nome=nome_maiusculo, dados=[1]), ("ok", None))
        self.assertEqual(maiuscula.receber(), b"\x01")
        self.assertEqual(self.invocar("serial_ler", nome=nome_minusculo), FECHADA)

    def test_escrita_longa_nao_prende_a_janela_nem_as_outras_portas(self):
        lenta, outra = self.pty(), self.pty()
        self.abrir(lenta.nome)  # 300 KB are 312 s on the line at 9600 baud
        self.abrir(outra.nome)
        self.escrever_longo(lenta, 300_000)
        # While that write cannot end (the device takes nothing), the loop and the other ports answer.
        lenta.enviar(b"p")
        self.assertEqual(self.colher(lenta.nome, 1), [ord("p")])
        self.assertEqual(self.invocar("serial_ler", nome="/dev/nunca-aberta"), FECHADA)
        self.assertEqual(self.invocar("app_info")[0], "ok")
        self.assertEqual(self.invocar("serial_escrever", nome=outra.nome, dados=[5]), ("ok", None))
        self.assertEqual(outra.receber(), b"\x05")
        self.assertIsNone(self.fim_da_escrita(), "the long write was still going")
        # The device catches up, slowly: the write was only waiting, and everything arrives in order.
        recebidos = lenta.drenar(300_000)
        esperar(lambda: self.fim_da_escrita(), 60, 0.1, "a escrita longa terminar")
        self.assertEqual(self.fim_da_escrita(), "ok")
        self.assertEqual(recebidos(), bytes(i % 100 for i in range(300_000)))

    def test_fechar_durante_uma_escrita_parada_a_interrompe(self):
        pty = self.pty()
        self.abrir(pty.nome)
        self.escrever_longo(pty, 300_000)
        self.assertEqual(self.invocar("serial_fechar", nome=pty.nome), ("ok", None))
        # The device is free once the close answers; the write's own answer comes from another worker and
        # may reach the page just after the close's.
        self.assertTrue(pty.livre())
        esperar(lambda: self.fim_da_escrita(), 10, 0.05, "a escrita interrompida responder")
        self.assertEqual(self.fim_da_escrita(), "erro: Porta fechada.")
        self.assertEqual(self.invocar("serial_escrever", nome=pty.nome, dados=[5]), FECHADA)

    def test_nome_com_nulo_e_recusado_sem_abrir_nada(self):
        pty = self.pty()
        self.assertEqual(self.invocar("serial_abrir", nome=pty.nome + "\u0000x", velocidade=9600), NOME_COM_NULO)
        self.assertTrue(pty.livre(), "the device named before the NUL was not opened")
        self.assertEqual(self.invocar("serial_ler", nome=pty.nome), FECHADA)

    def test_fechar_devolve_os_ajustes_que_a_porta_tinha(self):
        pty = self.pty()
        original = termios.tcgetattr(pty.escravo)
        original[3] |= termios.ICANON | termios.ECHO  # a terminal in cooked mode, at 38400 baud
        original[4] = original[5] = termios.B38400
        termios.tcsetattr(pty.escravo, termios.TCSANOW, original)
        original = termios.tcgetattr(pty.escravo)
        self.abrir(pty.nome, 9600)
        aberta = termios.tcgetattr(pty.escravo)
        self.assertEqual(aberta[3] & (termios.ICANON | termios.ECHO), 0)
        self.assertEqual(aberta[5], termios.B9600)
        self.assertEqual(self.invocar("serial_fechar", nome=pty.nome), ("ok", None))
        self.assertEqual(termios.tcgetattr(pty.escravo), original)

    def test_argumentos_invalidos_nao_abrem_nem_escrevem(self):
        pty = self.pty()
        for velocidade in (9600.5, -1, "9600"):
            with self.subTest(velocidade=velocidade):
                resultado = self.invocar("serial_abrir", nome=pty.nome, velocidade=velocidade)
                self.assertEqual(resultado[0], "erro")
                self.assertTrue(resultado[1].startswith("invalid args `velocidade` for command `serial_abrir`: "),
                                resultado)
                self.assertTrue(pty.livre(), "nothing was opened")
                self.assertEqual(self.invocar("serial_ler", nome=pty.nome), FECHADA)
        self.abrir(pty.nome)
        for dados in ([5, 256], [-1], [1.5]):
            with self.subTest(dados=dados):
                resultado = self.invocar("serial_escrever", nome=pty.nome, dados=dados)
                self.assertEqual(resultado[0], "erro")
                self.assertTrue(resultado[1].startswith("invalid args `dados` for command `serial_escrever`: "),
                                resultado)
        self.assertEqual(pty.receber(), b"", "nothing was written")

    def test_recarregar_a_pagina_mantem_a_porta_aberta(self):
        pty = self.pty()
        self.abrir(pty.nome)
        pty.enviar(b"antes")
        self.programa.sonda("setTimeout(() => location.reload(), 0); return null")
        time.sleep(0.3)
        self.esperar_pagina(self.programa, self.pdv.origem() + "/computador")
        self.assertEqual(bytes(self.colher(pty.nome, 5)), b"antes")
        self.assertEqual(self.invocar("serial_escrever", nome=pty.nome, dados=[5]), ("ok", None))
        self.assertEqual(pty.receber(), b"\x05")
        # The reloaded page may reopen it too, as a page that starts afresh does.
        self.abrir(pty.nome)
        self.assertEqual(self.invocar("serial_ler", nome=pty.nome), ("ok", []))

    def test_fechar_a_janela_com_portas_abertas_encerra_e_solta_os_dispositivos(self):
        ptys = [self.pty() for _ in range(3)]
        for pty in ptys:
            self.abrir(pty.nome)
        # A write in flight and one that stalls (5 minutes on the line) while the window closes: the
        # stalled one is stopped, the workers are drained before the shell goes.
        self.escrever_longo(ptys[1], 300_000)
        self.programa.sonda("window.zozoza.invocar('serial_escrever', {nome: %s, dados: [5]}); return null"
                            % json.dumps(ptys[0].nome))
        self.tela.fechar(self.programa.janela())
        self.assertEqual(self.programa.esperar_fim(), 0, self.programa.stderr())
        self.assertEqual([pty.livre() for pty in ptys], [True] * 3)
        self.assertNotIn("outside the event-loop thread", self.programa.stderr())


# A frame of another origin tries the serial commands on a real device and reports what it got.
QUADRO = """<!doctype html><html><body><script>
(async () => {
  const chamadas = %(chamadas)s, resultados = [];
  for (const [comando, argumentos] of chamadas) {
    try { resultados.push(['ok', await window.zozoza.invocar(comando, argumentos)]); }
    catch (e) { resultados.push(['erro', String(e)]); }
  }
  await fetch('/resultado', {method: 'POST', mode: 'no-cors', body: JSON.stringify(resultados)});
})();
</script></body></html>"""


class TestSerialOutraOrigem(CasoE2E):
    def test_quadro_de_outra_origem_nao_alcanca_as_portas(self):
        pty = Pty()
        self.addCleanup(pty.desligar)
        chamadas = [["serial_portas", {}], ["serial_abrir", {"nome": pty.nome, "velocidade": 9600}],
                    ["serial_escrever", {"nome": pty.nome, "dados": [5]}], ["serial_ler", {"nome": pty.nome}],
                    ["serial_fechar", {"nome": pty.nome}]]
        outro = self.servidor({"/quadro": Resposta(200, QUADRO % {"chamadas": json.dumps(chamadas)}),
                               "/resultado": Resposta(204)})
        pdv = self.servidor({"/computador": pagina_pdv(f'<iframe src="{outro.origem("localhost")}/quadro"></iframe>')})
        self.iniciar(self.configuracao(pdv.origem()))
        resultados = json.loads(outro.esperar_pedido("/resultado", "POST", tempo=30).corpo)
        self.assertEqual(resultados, [["erro", f"Command {c} not allowed by ACL"] for c, _ in chamadas])
        self.assertTrue(pty.livre())
        self.assertEqual(pty.receber(), b"")


if __name__ == "__main__":
    unittest.main()
