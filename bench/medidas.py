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
    """User plus system CPU seconds used so far by every process of the tree that is still alive."""
    total = 0
    for atual in arvore(pid):
        try:
            estado = Path(f"/proc/{atual}/stat").read_text()
        except OSError:
            continue
        campos = estado[estado.rindex(")") + 2:].split()
        total += int(campos[11]) + int(campos[12])
    return total / HZ


def cpu_ns(pid):
    """Nanoseconds on a CPU so far of every thread of the tree alive now, as the scheduler counts them
    (schedstat): exact, where stat's 10 ms ticks would round a few seconds of an idle program to nothing or
    to one tick. A thread that ends inside a window takes its share with it."""
    total = 0
    for atual in arvore(pid):
        for tarefa in tarefas(atual):
            try:
                total += int((tarefa / "schedstat").read_text().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return total


def cpu_por_minuto(pid, janela):
    """CPU seconds the tree uses per minute, measured over `janela` seconds of wall time."""
    antes, inicio = cpu_ns(pid), time.monotonic()
    time.sleep(janela)
    return (cpu_ns(pid) - antes) / 1e9 * 60.0 / (time.monotonic() - inicio)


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
