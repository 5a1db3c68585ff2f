"""The log lines a technician acts on, forced one by one with the real program: the start page's outcome and
its reason, a certificate refused, the page's process killed, a port refused, a hand-over; and the
support report of --diagnostico."""

import os
import re
import signal
import subprocess
import tempfile

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from programa import IDENTIFICADOR, Programa, executavel
from servidores import Resposta, gerar_certificado
from tela import esperar
from test_recuperacao import processos_web

setUpModule = preparar_modulo

CABECALHO = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} \[(\d+)\] (.*)$")


def linhas_diario(pastas):
    """(process id, text) of each line of the log, [] while there is none."""
    caminho = pastas.home / ".local" / "state" / IDENTIFICADOR / "zozoza-pdv.log"
    if not caminho.is_file():
        return []
    return [(int(m.group(1)), m.group(2)) for m in map(CABECALHO.match, caminho.read_text("utf-8").splitlines())
            if m]


def esperar_linha(pastas, padrao, pid=None, tempo=30.0, programa=None):
    """The first log line matching `padrao` (a regular expression), of process `pid` when given; a failure
    shows the log, and `programa`'s standard error (the web engine's own lines) when given."""
    expressao = re.compile(padrao)

    def achar():
        return next((t for p, t in linhas_diario(pastas) if expressao.search(t) and pid in (None, p)), None)
    try:
        return esperar(achar, tempo, 0.1, f"a linha {padrao!r} no diário")
    except Exception as falha:
        textos = "\n".join(t for _, t in linhas_diario(pastas))
        erros = f"\nstandard error:\n{programa.stderr()}" if programa else ""
        raise AssertionError(f"{falha}\nlog:\n{textos}{erros}") from None


# A session bus with no services to start: no accessibility bus can be had on it.
BARRAMENTO_SEM_SERVICOS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>"""


class TestDiarioTecnico(CasoE2E):
    def barramento_sem_acessibilidade(self):
        configuracao = self.pastas().base / "barramento.conf"
        configuracao.write_text(BARRAMENTO_SEM_SERVICOS)
        daemon = subprocess.Popen(["dbus-daemon", f"--config-file={configuracao}", "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(daemon.wait, 10)
        self.addCleanup(daemon.terminate)
        return daemon.stdout.readline().strip()

    def test_sem_barramento_de_acessibilidade_nenhum_aviso_dele(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        endereco = self.barramento_sem_acessibilidade()
        # Empty: the user's setting is no setting (the harness sets 1 to skip the bus where there is one).
        for valor, avisos in (("", 0), ("0", 1)):
            with self.subTest(NO_AT_BRIDGE=valor):
                pastas = self.pastas()
                programa = self.iniciar(self.configuracao(pdv.origem()), pastas,
                                        env={"DBUS_SESSION_BUS_ADDRESS": endereco, "NO_AT_BRIDGE": valor})
                self.esperar_pagina(programa, pdv.origem() + "/computador")
                programa.parar()
                linhas = [t for _, t in linhas_diario(pastas) if "accessibility bus" in t]
                # With the bridge asked for (0), the warning still comes: the check is the program's.
                self.assertEqual(len(linhas), avisos, linhas)

    def internet(self):
        """Probes that answer: the internet works."""
        sonda = self.servidor({"/generate_204": Resposta(204, ""), "/cdn-cgi/trace": Resposta(200, "ok")})
        return [sonda.origem() + "/generate_204", sonda.origem() + "/cdn-cgi/trace"]

    def test_certificado_recusado_tem_motivo_assunto_e_emissor(self):
        pasta = tempfile.mkdtemp(prefix="cert-", dir=self.pastas().base)
        outro = gerar_certificado(pasta, nome="estranho")
        pdv = self.servidor({"/computador": pagina_pdv()}, certificado=outro)
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(pdv.origem(), self.internet()), pastas)
        endereco = re.escape(pdv.origem() + "/computador")
        esperar_linha(pastas, rf"^\[pdv-fora\] the PDV web {endereco} does not answer while the internet does: "
                              r"the start page shows \"A Zozoza está com instabilidade\"")
        esperar_linha(pastas, rf"^\[pdv-motivo\] {endereco}: the program's own request failed: .*certificate")
        # Opened anyway, as a page could: the engine refuses it, and the log says whose certificate.
        # Left to a timer: a script caught by its own navigation never answers.
        programa.sonda(f"setTimeout(() => {{ location.href = {pdv.origem() + '/computador'!r}; }}, 0); return true", 5)
        esperar_linha(pastas, rf"^\[carga\] {endereco}: certificate issuer not trusted; "
                              r"subject CN=127\.0\.0\.1, issuer CN=127\.0\.0\.1$")

    def test_certificado_sem_nome_no_arquivo_de_certificados_e_dito(self):
        pasta = self.pastas().base
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=Autoridade de teste", "-keyout", str(pasta / "ac-chave.pem"), "-out", str(pasta / "ac.pem")],
                       check=True, capture_output=True, timeout=60)
        juntos = pasta / "certificados.pem"
        juntos.write_bytes(self.certificado.read_bytes() + (pasta / "ac.pem").read_bytes())
        pdv = self.servidor({"/computador": pagina_pdv()})
        configuracao = self.configuracao(pdv.origem())
        configuracao["certificados"] = str(juntos)
        pastas = self.pastas()
        programa = self.iniciar(configuracao, pastas)
        esperar_linha(pastas, rf"^\[certificados\] {re.escape(str(juntos))}: the certificate CN=Autoridade de teste "
                              r"names no host, so the web view cannot use it")
        # The server's own certificate in the same file still counts.
        self.esperar_pagina(programa, pdv.origem() + "/computador")

    def test_sem_internet_e_a_volta_do_pdv(self):
        pdv = self.servidor({"/computador": pagina_pdv()}, ativo=False)
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
        esperar_linha(pastas, r"^\[sem-internet\] the PDV web .* and both internet probes do not answer: "
                              r"the start page shows \"Este computador está sem internet\"")
        pdv.ativar()
        esperar_linha(pastas, rf"^\[pdv-volta\] the PDV web {re.escape(pdv.origem())}/computador answers again",
                      programa=programa)
        self.esperar_pagina(programa, pdv.origem() + "/computador")

    def test_processo_da_pagina_morto_e_a_recuperacao(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        for pid in esperar(lambda: processos_web(programa.pid), 10, descricao="o processo da página"):
            os.kill(pid, signal.SIGKILL)
        esperar_linha(pastas, rf"^\[pagina\] the page's web process ended \(crashed\) while showing "
                              rf"{re.escape(pdv.origem())}/computador$")
        esperar_linha(pastas, r"^\[recuperacao\] back to the start page, which opens the PDV web again$")

    def test_porta_recusada_e_passagem_para_a_instancia(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        pastas = self.pastas()
        configuracao = self.configuracao(pdv.origem())
        primeiro = self.iniciar(configuracao, pastas)
        self.esperar_pagina(primeiro, pdv.origem() + "/computador")
        nome = "/dev/ttyUSB-nao-existe"
        self.assertEqual(primeiro.invocar("serial_abrir", {"nome": nome, "velocidade": 9600}),
                         ("erro", "No such file or directory (os error 2)", "string"))
        esperar_linha(pastas, rf"^\[serial\] {nome} at 9600 baud cannot be opened: "
                              r"No such file or directory \(os error 2\)$")
        segundo = self.iniciar(configuracao, pastas, esperar_janela=False)
        self.assertEqual(segundo.esperar_fim(20), 0, segundo.stderr())
        esperar_linha(pastas, r"^\[instancia\] another start of the program is running: handed over to it",
                      pid=segundo.pid)
        esperar_linha(pastas, r"^\[instancia\] a second start handed over to this one", pid=primeiro.pid)

    def test_fim_pedido_de_fora_escreve_o_diario_inteiro(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        nome = "/dev/ttyUSB-nao-existe"
        for sinal in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sinal=sinal.name):
                pastas = self.pastas()
                # Started with the signal at its default, whatever this runner inherited (an ignored one, as
                # nohup or a script's background job leave it, stays ignored in the program).
                anterior = signal.signal(sinal, signal.SIG_DFL)
                try:
                    programa = self.iniciar(self.configuracao(pdv.origem()), pastas, esperar_janela=False)
                finally:
                    signal.signal(sinal, anterior)
                programa.janela()
                self.esperar_pagina(programa, pdv.origem() + "/computador")
                # A line logged just before the signal, maybe still queued for the log's writer.
                self.assertEqual(programa.invocar("serial_abrir", {"nome": nome, "velocidade": 9600})[0], "erro")
                os.kill(programa.pid, sinal)
                self.assertEqual(programa.esperar_fim(60), 0, programa.stderr())
                textos = [t for p, t in linhas_diario(pastas) if p == programa.pid]
                self.assertRegex(textos[0], r"^Zozoza PDV \S+ started$")
                self.assertEqual(textos[-1], "ended with status 0", textos)
                recusa = next(i for i, t in enumerate(textos) if t.startswith(f"[serial] {nome} at 9600 baud"))
                self.assertIn(f"[sinal] {sinal.name} from outside: the program ends", textos[recusa + 1:-1])

    def test_diagnostico(self):
        pdv = self.servidor({"/computador": pagina_pdv()})
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        programa.invocar("pdv_aberto", {"autostart": True, "restaurante": "Cantina", "terminal": "Caixa 2"})
        esperar(lambda: pastas.entrada_autostart.is_file(), 10, descricao="a entrada de início")
        relatorio = Programa(self.tela, pastas, self.configuracao(pdv.origem()), com_tela=False)
        feito = subprocess.run([str(executavel()), "--diagnostico"], env=relatorio._env(), capture_output=True,
                               text=True, timeout=30)
        self.assertEqual(feito.returncode, 0, feito.stderr)
        estado = pastas.home / ".local" / "state" / IDENTIFICADOR
        for esperado in (r"^program: Zozoza PDV \d+\.\d+\.\d+", r"^libraries: WebKitGTK \d+\.\d+\.\d+, GTK 3\.",
                         rf"^PDV web: {re.escape(pdv.origem())}/computador$",
                         rf"^folder state \(log\): 0700 {re.escape(str(estado))}$",
                         r"^remembered terminal: Cantina · Caixa 2 \(opens maximised\)$",
                         r"^start at logon: on$", r"^last \d+ lines of the log:$",
                         rf"^  .* \[{programa.pid}\] Zozoza PDV .* started$"):
            self.assertRegex(feito.stdout, re.compile(esperado, re.M))
        # Read-only: no start of its own in the log, the running instance left alone.
        self.assertFalse([t for p, t in linhas_diario(pastas) if p != programa.pid])
        self.assertTrue(programa.vivo())
