"""What the benchmarks read off a running program: its process tree, the tree's proportional memory and CPU
time, and the moments a file is opened (inotify), all from /proc and the kernel, nothing from the program."""

import ctypes
import os
import struct
import threading
import time
from pathlib import Path

HZ = os.sysconf("SC_CLK_TCK")


def tarefas(pid):
    """The /proc folders of the threads of `pid`; none once it has ended."""
    try:
        return [Path(f"/proc/{pid}/task/{t}") for t in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return []


def arvore(pid):
    """The pid and every process below it (threads' children included), alive now."""
    achados, pendentes = [], [pid]
    while pendentes:
        atual = pendentes.pop()
        achados.append(atual)
        for tarefa in tarefas(atual):
            try:
                pendentes += [int(f) for f in (tarefa / "children").read_text().split()]
            except OSError:
                pass
    return achados


def pss_kib(pid):
    """Sum of Pss over the tree: shared pages are split among the processes that map them, so the sum is
    what the tree really costs (summed RSS would count the engine's libraries once per process)."""
    total = 0
    for atual in arvore(pid):
        try:
            for linha in Path(f"/proc/{atual}/smaps_rollup").read_text().splitlines():
                if linha.startswith("Pss:"):
                    total += int(linha.split()[1])
                    break
        except OSError:
            pass
    return total


def cpu_s(pid):
    """User plus system CPU seconds used so far by every process of the tree that is still alive, its threads
    that ended included (a process's own count keeps them), in the kernel's 10 ms steps."""
    total = 0
    for atual in arvore(pid):
        try:
            estado = Path(f"/proc/{atual}/stat").read_text()
        except OSError:
            continue
        campos = estado[estado.rindex(")") + 2:].split()
        total += int(campos[11]) + int(campos[12])
    return total / HZ


class GrupoCpu:
    """A control group of the benchmark's own that the processes measured are moved into: the kernel then
    counts, in nanoseconds, every thread's time, those started and ended inside the window and the children
    started later included. Needs root and a writable cgroup (v2, or v1's cpuacct); without one, `disponivel`
    is false and the figures fall back to each living process's own user + system time."""

    RAIZES = [(Path("/sys/fs/cgroup"), "cpu.stat"), (Path("/sys/fs/cgroup/unified"), "cpu.stat"),
              (Path("/sys/fs/cgroup/cpuacct"), "cpuacct.usage")]

    def __init__(self, nome):
        self.pasta = self.arquivo = self.raiz = None
        for raiz, arquivo in self.RAIZES:
            if not (raiz / "cgroup.procs").exists() or (arquivo == "cpu.stat" and not (raiz / "cgroup.controllers")
                                                          .exists()):
                continue
            pasta = raiz / f"zozoza-bench-{nome}-{os.getpid()}"
            try:
                pasta.mkdir()
            except OSError:
                continue
            self.pasta, self.arquivo, self.raiz = pasta, arquivo, raiz
            return

    @property
    def disponivel(self):
        return self.pasta is not None

    def incluir(self, pid):
        """Moves the tree of `pid` as it is now into the group; its later children are born in it."""
        for atual in arvore(pid):
            try:
                (self.pasta / "cgroup.procs").write_text(str(atual))
            except OSError:
                pass  # ended meanwhile

    def ns(self):
        texto = (self.pasta / self.arquivo).read_text()
        if self.arquivo == "cpuacct.usage":
            return int(texto)
        return int(dict(linha.split() for linha in texto.splitlines())["usage_usec"]) * 1000

    def desfazer(self):
        """Moves whatever is left back to the root group and removes the group."""
        if self.pasta is None:
            return
        for _ in range(3):
            for linha in (self.pasta / "cgroup.procs").read_text().split():
                try:
                    (self.raiz / "cgroup.procs").write_text(linha)
                except OSError:
                    pass
            try:
                self.pasta.rmdir()
                break
            except OSError:
                time.sleep(0.1)
        self.pasta = None


def cpu_por_minuto(grupos, janela):
    """CPU seconds per minute that each group of process trees ({name: [pid, ...]}) uses over the same
    `janela` seconds of wall time, and how they were counted: "cgroup" (nanoseconds, every thread) or "stat"
    (10 ms steps, living processes)."""
    contas = {nome: GrupoCpu(nome) for nome in grupos}
    try:
        if all(conta.disponivel for conta in contas.values()):
            for nome, pids in grupos.items():
                for pid in pids:
                    contas[nome].incluir(pid)
            ler, modo = (lambda nome: contas[nome].ns()), "cgroup"
        else:
            ler, modo = (lambda nome: sum(cpu_s(pid) for pid in grupos[nome]) * 1e9), "stat"
        antes, inicio = {nome: ler(nome) for nome in grupos}, time.monotonic()
        time.sleep(janela)
        depois, fim = {nome: ler(nome) for nome in grupos}, time.monotonic()
        return {nome: (depois[nome] - antes[nome]) / 1e9 * 60.0 / (fim - inicio) for nome in grupos}, modo
    finally:
        for conta in contas.values():
            conta.desfazer()


class Aberturas:
    """Monotonic instants at which a file is opened, by anyone (inotify IN_OPEN on the file itself).

    Closes are watched too: the kernel merges an event with an identical one still unread, so two opens in a
    row would count as one; with the close between them they never are identical."""

    IN_CLOSE_NOWRITE = 0x10
    IN_OPEN = 0x20
    IN_IGNORED = 0x8000

    def __init__(self, caminho):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self._vigia = self._libc.inotify_add_watch(self._fd, str(caminho).encode(),
                                                   self.IN_OPEN | self.IN_CLOSE_NOWRITE)
        if self._vigia < 0:
            os.close(self._fd)
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {caminho}")
        self.instantes = []
        self._linha = threading.Thread(target=self._ler, daemon=True)
        self._linha.start()

    def _ler(self):
        # Only this thread closes the descriptor, once the watch is gone: closed from outside while a read
        # waits, its number could be reused by the next watcher and this thread would steal its events.
        try:
            while True:
                dados = os.read(self._fd, 4096)
                agora = time.monotonic()
                posicao = 0
                while posicao + 16 <= len(dados):
                    _, mascara, _, tamanho = struct.unpack_from("iIII", dados, posicao)
                    if mascara & self.IN_IGNORED:
                        return
                    if mascara & self.IN_OPEN:
                        self.instantes.append(agora)
                    posicao += 16 + tamanho
        finally:
            os.close(self._fd)

    def fechar(self):
        self._libc.inotify_rm_watch(self._fd, self._vigia)


def mediana(valores):
    valores = sorted(v for v in valores if v is not None)
    if not valores:
        return None
    meio = len(valores) // 2
    return valores[meio] if len(valores) % 2 else (valores[meio - 1] + valores[meio]) / 2


def percentil(valores, q):
    valores = sorted(valores)
    return valores[min(len(valores) - 1, int(q * len(valores)))] if valores else None
