"""A desktop login as this machine can stand it in: a system bus and polkitd started here, a normal user,
and a logind session of that user made of the very files and cgroup that systemd-logind keeps for a
session at a seat, so that polkit sees the user's programs as the active local session. Needs root."""

import os
import pwd
import re
import secrets
import shutil
import socket
import subprocess
import time
from pathlib import Path

from tela import esperar

SOCKET_SISTEMA = Path("/run/dbus/system_bus_socket")
POLKITD = Path("/usr/lib/polkit-1/polkitd")
CGROUP = Path("/sys/fs/cgroup/unified")  # this machine's cgroup v2 tree, the one sd-login reads here
if not (CGROUP / "cgroup.procs").exists():
    CGROUP = Path("/sys/fs/cgroup")
LOGIND = Path("/run/systemd")


def _conecta(caminho):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(str(caminho))
            return True
        except OSError:
            return False


def _tem_dono(nome):
    feito = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", f"string:{nome}"],
                           capture_output=True, text=True, timeout=10)
    return "boolean true" in feito.stdout


class BarramentoSistema:
    """The system bus and polkitd: the machine's own when they run, otherwise started here and stopped
    again by `parar`."""

    def __init__(self, pasta):
        self.pasta = Path(pasta)
        self._processos = []

    def iniciar(self):
        if not _conecta(SOCKET_SISTEMA):
            SOCKET_SISTEMA.unlink(missing_ok=True)  # left by a bus that was killed
            SOCKET_SISTEMA.parent.mkdir(parents=True, exist_ok=True)
            self._iniciar(["dbus-daemon", f"--config-file={self._configuracao()}", "--nofork", "--nopidfile",
                           "--nosyslog"], "barramento")
            esperar(lambda: _conecta(SOCKET_SISTEMA), 20, descricao="o barramento do sistema escutar")
        if not _tem_dono("org.freedesktop.PolicyKit1"):
            self._iniciar([str(POLKITD), "--no-debug"], "polkitd")
            esperar(lambda: _tem_dono("org.freedesktop.PolicyKit1"), 30, descricao="o polkitd entrar no barramento")
        return self

    def _configuracao(self):
        """The system bus's own configuration less service activation: while the test runs, other
        programs of this machine may find the bus, and nothing they ask for is started by it."""
        texto = Path("/usr/share/dbus-1/system.conf").read_text()
        for elemento in (r"<standard_system_servicedirs\s*/>", r"<servicehelper>[^<]*</servicehelper>",
                         r"<fork\s*/>", r"<pidfile>[^<]*</pidfile>", r"<syslog\s*/>"):
            texto = re.sub(elemento, "", texto)
        # Relative folders are taken from the configuration file's own.
        texto = texto.replace("<includedir>system.d</includedir>", "<includedir>/usr/share/dbus-1/system.d</includedir>")
        caminho = self.pasta / "barramento-sistema.conf"
        caminho.write_text(texto)
        return caminho

    def _iniciar(self, comando, nome):
        with open(self.pasta / f"{nome}.log", "wb") as registro:
            self._processos.append(subprocess.Popen(comando, stdin=subprocess.DEVNULL, stdout=registro,
                                                    stderr=registro, start_new_session=True))

    def parar(self):
        for processo in reversed(self._processos):
            processo.terminate()
            try:
                processo.wait(10)
            except subprocess.TimeoutExpired:
                processo.kill()
                processo.wait(10)
        if self._processos and not _conecta(SOCKET_SISTEMA):
            SOCKET_SISTEMA.unlink(missing_ok=True)


class Operador:
    """A normal user logged on at seat0 in an active session, with its own session bus; every process
    started with `iniciar` runs as that user inside the session's cgroup."""

    def __init__(self, pasta, tela):
        self.pasta = Path(pasta)
        self.tela = tela
        self.nome = "zozoza-op-" + secrets.token_hex(3)
        self.sessao = "zozoza" + secrets.token_hex(3)
        self.home = self.pasta / "home"
        self.runtime = self.pasta / "runtime"
        self._criados = []
        self.cgroup = None

    def iniciar(self):
        self.pasta.mkdir(mode=0o755, exist_ok=True)
        subprocess.run(["useradd", "--no-create-home", "--home-dir", str(self.home), "--shell", "/bin/sh",
                        "--user-group", self.nome], check=True, capture_output=True, timeout=30)
        self._criados.append(self._apagar_usuario)
        conta = pwd.getpwnam(self.nome)
        self.uid, self.gid = conta.pw_uid, conta.pw_gid
        for pasta in (self.home, self.runtime):
            pasta.mkdir(mode=0o700)
            os.chown(pasta, self.uid, self.gid)
        self._sessao_logind()
        self.barramento = self.rodar_fundo(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                            f"--address=unix:path={self.runtime}/bus"], "barramento-sessao")
        esperar(lambda: _conecta(self.runtime / "bus"), 20, descricao="o barramento da sessão escutar")
        return self

    def _sessao_logind(self):
        """What systemd-logind writes for a graphical session at seat0, and the session's scope cgroup
        that sd_pid_get_session() reads back for each process."""
        self.cgroup = CGROUP / "user.slice" / f"user-{self.uid}.slice" / f"session-{self.sessao}.scope"
        for pasta in (self.cgroup.parent.parent, self.cgroup.parent, self.cgroup):
            if not pasta.exists():
                pasta.mkdir()
                self._criados.append(lambda p=pasta: p.rmdir())
        for pasta in ("sessions", "users"):
            (LOGIND / pasta).mkdir(parents=True, exist_ok=True)
        sessao, usuario = LOGIND / "sessions" / self.sessao, LOGIND / "users" / str(self.uid)
        sessao.write_text(f"UID={self.uid}\nUSER={self.nome}\nACTIVE=1\nIS_DISPLAY=1\nSTATE=active\nREMOTE=0\n"
                          f"TYPE=x11\nCLASS=user\nSEAT=seat0\nVTNR=1\nDISPLAY={self.tela.env['DISPLAY']}\n")
        usuario.write_text(f"NAME={self.nome}\nSTATE=active\nRUNTIME={self.runtime}\nDISPLAY={self.sessao}\n"
                           f"SESSIONS={self.sessao}\nACTIVE_SESSIONS={self.sessao}\nONLINE_SESSIONS={self.sessao}\n")
        self._criados += [sessao.unlink, usuario.unlink]

    def env(self):
        return {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": str(self.home), "USER": self.nome,
                "LOGNAME": self.nome, "XDG_RUNTIME_DIR": str(self.runtime), "XDG_SESSION_ID": self.sessao,
                "XDG_SESSION_TYPE": "x11", "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/bus",
                "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11",
                # The display's, but for its "no system bus": this user's pkexec needs the real one.
                **{k: v for k, v in self.tela.env.items() if k != "DBUS_SYSTEM_BUS_ADDRESS"}}

    def comando(self, argv, na_sessao=True, montar=None):
        """argv as this user: inside the session's cgroup unless `na_sessao` is False; with `montar`
        (file, target) bind-mounted in a mount namespace of its own first."""
        passos = []
        if montar:
            passos.append(f'mount --bind "{montar[0]}" "{montar[1]}"')
        if na_sessao:
            passos.append(f'echo $$ > "{self.cgroup}/cgroup.procs"')
        passos.append(f'exec setpriv --reuid={self.uid} --regid={self.gid} --init-groups -- "$@"')
        inicio = ["unshare", "--mount", "--propagation", "private"] if montar else []
        return [*inicio, "sh", "-c", " && ".join(passos), "-", *[str(a) for a in argv]]

    def rodar(self, argv, entrada=None, na_sessao=True, tempo=300):
        """argv as a child of a shell of this user, as the update installer starts pkexec: pkexec asks
        polkit about its parent process, never about itself."""
        filho = ["sh", "-c", '"$@"; status=$?; exit $status', "-", *argv]
        return subprocess.run(self.comando(filho, na_sessao), env=self.env(), input=entrada, capture_output=True,
                              timeout=tempo, cwd=self.home)

    def rodar_fundo(self, argv, nome, montar=None):
        with open(self.pasta / f"{nome}.log", "ab") as registro:
            return subprocess.Popen(self.comando(argv, montar=montar), env=self.env(), cwd=self.home,
                                    stdin=subprocess.DEVNULL, stdout=registro, stderr=registro,
                                    start_new_session=True)

    def registro(self, nome):
        caminho = self.pasta / f"{nome}.log"
        return caminho.read_text(encoding="utf-8", errors="replace") if caminho.exists() else ""

    def processos(self):
        return [int(p) for p in (self.cgroup / "cgroup.procs").read_text().split()]

    def _do_usuario(self, pid):
        try:
            return os.stat(f"/proc/{pid}").st_uid == self.uid
        except FileNotFoundError:
            return False

    def encerrar_programas(self):
        """Kills the user's processes of the session but its bus, at once (SIGKILL: a program asked to
        exit while an update is pending would install it). A privileged step still running is root's and
        is left to finish, so the package database is never cut mid-way."""
        barramento = self.barramento.pid if getattr(self, "barramento", None) else None
        for _ in range(50):
            restantes = [p for p in self.processos() if p != barramento and self._do_usuario(p)]
            if not restantes:
                return
            for pid in restantes:
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)

    def parar(self):
        if self.cgroup is not None and self.cgroup.exists():
            for _ in range(50):
                pids = self.processos()
                if not pids:
                    break
                for pid in pids:
                    try:
                        os.kill(pid, 9)
                    except ProcessLookupError:
                        pass
                time.sleep(0.1)
        for desfazer in reversed(self._criados):
            try:
                desfazer()
            except OSError:
                pass

    def _apagar_usuario(self):
        subprocess.run(["userdel", self.nome], capture_output=True, timeout=30)
        shutil.rmtree(self.home, ignore_errors=True)
