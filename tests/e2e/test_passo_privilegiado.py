"""The update's privileged step as a hostile operator would run it, through the real pkexec and polkit of
an active session, with release B's real signature: the caller's limits, ignored signals and umask, stop
and interrupt signals to its process group, a second run beside the first, an endless or junk input. After
each, dpkg's state is whole: `dpkg --audit` says nothing and zozoza-pdv is `ii`. Also the .run started by
root, and the release command meeting another run in the same folder. Needs root (it installs packages and
makes a user and a session); CI runs as root."""

import base64
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import types
import sys
import unittest
from pathlib import Path

# The release build tool the tests share with tools/testar.sh.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import pacotes_teste  # noqa: E402
from ambiente import _modulo
from sessao_polkit import BarramentoSistema, Operador
from tela import esperar
from test_publicacao import AJUDANTE, TRAVA, instalada, instalar_deb, rodar

A, B = pacotes_teste.A, pacotes_teste.B
PASTA_PASSO = Path("/run/zozoza-pdv-instalar-atualizacao")


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("precisa de root: instala o pacote no sistema e cria um usuário e uma sessão")
    for programa in ("pkexec", "apt-get", "dbus-daemon", "setpriv", "useradd"):
        if shutil.which(programa) is None:
            raise RuntimeError(f"falta {programa} (tools/dependencias.sh testar o instala)")
    TRAVA.parent.mkdir(parents=True, exist_ok=True)
    trava = open(TRAVA, "w")  # the same machine-wide lock as the release test: one installs at a time
    fcntl.flock(trava, fcntl.LOCK_EX)
    unittest.addModuleCleanup(trava.close)
    if instalada() is not None:
        raise unittest.SkipTest(f"o zozoza-pdv {instalada()} está instalado nesta máquina; este teste instala e "
                                "remove o pacote, e não mexe num que não instalou")
    pasta = Path(tempfile.mkdtemp(prefix="zozoza-passo-"))
    unittest.addModuleCleanup(shutil.rmtree, pasta, ignore_errors=True)
    os.chmod(pasta, 0o755)  # the operator's home is inside
    construido = pacotes_teste.preparar("publicacao")
    publicadas = {versao: Path(p) for versao, p in construido["publicadas"].items()}
    deb_a, deb_b = (publicadas[v] / f"zozoza-pdv_{v}_amd64.deb" for v in (A, B))
    pacote = pasta / "b.deb"  # readable by the operator
    shutil.copy(deb_b, pacote)
    os.chmod(pacote, 0o644)
    unittest.addModuleCleanup(lambda: rodar("dpkg", "--purge", "zozoza-pdv"))
    instalar_deb(deb_a)
    barramento = BarramentoSistema(pasta).iniciar()
    unittest.addModuleCleanup(barramento.parar)
    # polkit asks only whether the session is active; no display is needed for the step.
    operador = Operador(pasta / "operador", types.SimpleNamespace(env={"DISPLAY": ":0"}))
    unittest.addModuleCleanup(operador.parar)
    operador.iniciar()
    _modulo.update(operador=operador, deb_a=deb_a, pacote=pacote, pasta=pasta, construido=construido,
                   assinatura=base64.b64encode(Path(f"{deb_b}.minisig").read_bytes()).decode())


def passos_vivos():
    """The step's processes: the one pkexec started and the child that works in a session of its own."""
    vivos = []
    for entrada in Path("/proc").iterdir():
        try:
            if entrada.name.isdigit() and os.readlink(entrada / "exe") == str(AJUDANTE):
                vivos.append(int(entrada.name))
        except OSError:
            pass
    return vivos


def estado(pid):
    """The process's state letter and its session id, from /proc/PID/stat."""
    campos = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return campos[0], int(campos[3])


class TestPassoPrivilegiado(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.operador, self.pacote, self.assinatura = (_modulo[n] for n in ("operador", "pacote", "assinatura"))
        if instalada() != A:
            instalar_deb(_modulo["deb_a"])
        self.addCleanup(self.conferir_dpkg)

    def conferir_dpkg(self):
        """The package database is whole, whatever the step went through."""
        auditoria = rodar("dpkg", "--audit")
        self.assertEqual((auditoria.returncode, auditoria.stdout, auditoria.stderr), (0, "", ""))
        situacao = rodar("dpkg-query", "--showformat=${db:Status-Abbrev}", "--show", "zozoza-pdv").stdout
        self.assertEqual(situacao.strip(), "ii")
        self.assertFalse(PASTA_PASSO.exists(), "the step's folder goes with it")
        self.assertEqual(passos_vivos(), [])

    def passo(self, antes, entrada=None, assinatura=None):
        """The step through pkexec as the operator, after the shell commands `antes`; stdin is `entrada`
        (a path), B's package by default."""
        entrada = entrada or self.pacote
        script = f'{antes}\nexec pkexec "$1" "$2" <"$3"'
        feito = self.operador.rodar(["sh", "-c", script, "-", AJUDANTE, assinatura or self.assinatura, entrada])
        return feito.returncode, feito.stderr.decode()

    def test_limites_sinais_e_umask_do_chamador_nao_chegam_ao_dpkg(self):
        """A file-size limit well below the package's files, SIGCHLD and SIGXFSZ ignored, a umask of 077, a
        CPU limit and few open files: B is installed whole all the same."""
        status, erros = self.passo("ulimit -S -f 1100; ulimit -S -t 20; ulimit -S -n 32; "
                                   "trap '' CHLD XFSZ HUP INT TERM; umask 077")
        self.assertEqual(status, 0, erros)
        self.assertEqual(instalada(), B)
        for caminho in ("/usr/bin/zozoza-pdv", str(AJUDANTE), "/usr/libexec/zozoza-pdv"):
            self.assertEqual(os.stat(caminho).st_mode & 0o777, 0o755, caminho)

    def test_limite_rigido_e_erguido_ou_recusado_antes_de_tudo(self):
        """`ulimit -f` lowers the hard limit too: root raises it where it may; where it may not (a container
        without CAP_SYS_RESOURCE) the step refuses before reading anything."""
        status, erros = self.passo("ulimit -f 1100")
        if status == 0:
            self.assertEqual(instalada(), B)
        else:
            self.assertRegex(erros, r"^refused: the step cannot make its own process state: the caller's hard "
                                    r"FSIZE limit \(563200\) is below root's default and cannot be raised here\n$")
            self.assertEqual(instalada(), A)

    def test_entrada_parada_terminal_e_segunda_execucao(self):
        """An input that never comes: what the caller's terminal can send reaches only the waiting process,
        which holds it; a second run is refused with a clear line; root's SIGTERM to the working step ends
        it cleanly."""
        leitura, escrita = os.pipe()
        self.addCleanup(os.close, escrita)
        comando = self.operador.comando(["sh", "-c", 'pkexec "$@"; exit $?', "-", AJUDANTE, self.assinatura])
        primeiro = subprocess.Popen(comando, env=self.operador.env(), stdin=leitura, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, start_new_session=True)
        os.close(leitura)
        self.addCleanup(lambda: primeiro.poll() is None and primeiro.kill())
        passos = esperar(lambda: len(passos_vivos()) == 2 and passos_vivos(), 60, descricao="o passo e seu filho")
        sessoes = {pid: estado(pid)[1] for pid in passos}
        trabalhador = next(pid for pid, sessao in sessoes.items() if sessao == pid)
        # As the terminal would: the stop and interrupt keys go to the caller's whole process group.
        # Worse than the terminal's ^Z (which a group without a terminal would not even get): SIGSTOP, which
        # nothing can hold, to the caller's whole process group. The waiting process stops; the working one,
        # in a session of its own, is not in that group.
        os.killpg(primeiro.pid, signal.SIGSTOP)
        esperar(lambda: all(estado(p)[0] == "T" for p in (primeiro.pid, *passos) if p != trabalhador), 30,
                descricao="o grupo do chamador parar")
        for sinal in (signal.SIGINT, signal.SIGHUP, signal.SIGTSTP):
            os.killpg(primeiro.pid, sinal)
        self.assertEqual(sorted(passos_vivos()), sorted(passos), "neither step ended")
        self.assertNotEqual(estado(trabalhador)[0], "T", "the working step goes on")
        esperando = next(p for p in passos if p != trabalhador)
        pendentes = int(next(linha for linha in Path(f"/proc/{esperando}/status").read_text().splitlines()
                             if linha.startswith("ShdPnd:")).split()[1], 16)
        for sinal in (signal.SIGINT, signal.SIGHUP):
            self.assertTrue(pendentes & (1 << (sinal - 1)), f"{sinal!r} held by the waiting process")
        os.killpg(primeiro.pid, signal.SIGCONT)  # the shell goes on, and ends on its interrupt

        status, erros = self.passo("")
        self.assertEqual(status, 1, erros)
        self.assertEqual(erros, "refused: another update installation is running (it holds "
                                "/run/zozoza-pdv-instalar-atualizacao.lock)\n")

        os.kill(trabalhador, signal.SIGTERM)
        saida, erros = primeiro.communicate(timeout=60)
        self.assertEqual(erros.decode().splitlines()[-1],
                         "refused: stopped by signal 15 while the package was read")
        self.assertNotEqual(primeiro.returncode, 0)
        self.assertEqual(instalada(), A)

    def test_instalador_rodado_pelo_root_nao_abre_o_programa_e_so_apaga_a_propria_pasta(self):
        """B's .run started by hand as root from a folder whose name ends in a line end, beside a folder of
        the same name without it: whatever pkexec says to root, the program is not started, and the clean-up
        removes its own folder only."""
        base = Path(tempfile.mkdtemp(prefix="zozoza-run-"))
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        propria, vizinha = base / "zozoza-pdv-instalador-t\n", base / "zozoza-pdv-instalador-t"
        for pasta in (propria, vizinha):
            pasta.mkdir()
        (vizinha / "guardado").write_text("x")
        instalador = propria / f"zozoza-pdv-{B}.run"
        shutil.copy(_modulo["construido"]["publicadas"][B] + f"/zozoza-pdv-{B}.run", instalador)
        feito = subprocess.run([instalador, "--passive"], capture_output=True, text=True, timeout=600,
                               env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
        self.assertEqual(feito.returncode, 0, feito.stderr)
        self.assertIn("[updater] this installer was run as root: start Zozoza PDV as the terminal's user, not as "
                      "root\n", feito.stderr)
        programas = [p for p in Path("/proc").iterdir()
                     if p.name.isdigit() and self._executa(p, "/usr/bin/zozoza-pdv")]
        self.assertEqual(programas, [], "the program was started as root")
        self.assertFalse(propria.exists())
        self.assertEqual((vizinha / "guardado").read_text(), "x")

    @staticmethod
    def _executa(processo, programa):
        try:
            return os.readlink(processo / "exe") == programa
        except OSError:
            return False

    def test_assinatura_antes_dos_bytes_e_tamanho_limitado(self):
        """/dev/zero as the package: a junk signature is refused before a byte is read, B's real one once
        the capped size has passed; neither holds root's memory."""
        casos = [("AAAA", "refused: the package's signature cannot be used: "),
                 (None, "refused: the package is larger than 64 MiB")]
        for assinatura, mensagem in casos:
            with self.subTest(mensagem):
                status, erros = self.passo("", entrada="/dev/zero", assinatura=assinatura)
                self.assertEqual(status, 1, erros)
                self.assertEqual(len(erros.splitlines()), 1, erros)
                self.assertTrue(erros.startswith(mensagem), erros)
                self.assertEqual(instalada(), A)


class TestPublicarNaMesmaPasta(unittest.TestCase):
    """tools/publicar.sh holds the folder's lock while it writes and looks at latest.json again under it."""

    def test_outra_publicacao_no_meio_e_vista_antes_de_escrever(self):
        pasta, construido = _modulo["pasta"], _modulo["construido"]
        destino = pasta / "corrida"
        destino.mkdir()
        # Another run holds the folder: this one checks, builds (incrementally, in the fixture's build
        # folder), then waits for the lock; meanwhile the other one publishes a later version.
        trava = os.open(destino, os.O_RDONLY)
        self.addCleanup(os.close, trava)
        fcntl.flock(trava, fcntl.LOCK_EX)
        processo = pacotes_teste.publicar(Path(construido["fonte_b"]), B, destino, Path(construido["chaves"]))
        self.addCleanup(lambda: processo.poll() is None and os.killpg(processo.pid, signal.SIGKILL))

        def esperando_a_trava():
            if processo.poll() is not None:
                return True
            return rodar("pgrep", "-g", str(processo.pid), "-x", "flock").returncode == 0
        esperar(esperando_a_trava, 600, descricao="o publicar.sh esperar a trava da pasta")
        (destino / "latest.json").write_text('{"version": "0.3.0", "platforms": {}}')
        fcntl.flock(trava, fcntl.LOCK_UN)
        saida, erros = processo.communicate(timeout=120)
        self.assertEqual(processo.returncode, 1, erros)
        self.assertIn("já oferece 0.3.0, que não está abaixo de 0.2.0", erros)
        self.assertEqual(saida, "", "nothing published")
        self.assertEqual(sorted(p.name for p in destino.iterdir()), ["latest.json"])


if __name__ == "__main__":
    unittest.main()
