"""The update side of the e2e tests: a local HTTPS update host that streams its files, Minisign keys and
signatures made by the minisign tool, and a test installer that records how it was started."""

import base64
import http.server
import json
import re
import socket
import ssl
import subprocess
import threading
import time
from pathlib import Path

from servidores import ServidorTls

CAMINHO_MANIFESTO = "/zozoza-pdv/latest.json"


class Minisign:
    """Key pairs made with `minisign -G -W` in `pasta`; signatures by `minisign -S`, as a release would."""

    def __init__(self, pasta):
        self.pasta = Path(pasta)

    def gerar(self, nome):
        """Makes the pair and returns the public-key file Base64-encoded whole (the `chave_publica` form)."""
        publica, secreta = self.pasta / f"{nome}.pub", self.pasta / f"{nome}.key"
        subprocess.run(["minisign", "-G", "-W", "-p", str(publica), "-s", str(secreta)], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=30)
        return base64.b64encode(publica.read_bytes()).decode()

    def assinar(self, nome, arquivo, comentario):
        """The signature file of `arquivo` (prehashed) with the trusted comment `comentario` (a release's
        is `zozoza-pdv <version> <platform key>`), Base64-encoded whole (the manifest's `signature`)."""
        assinatura = Path(str(arquivo) + ".minisig")
        subprocess.run(["minisign", "-S", "-s", str(self.pasta / f"{nome}.key"), "-m", str(arquivo),
                        "-x", str(assinatura), "-t", comentario], check=True, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=120)
        return base64.b64encode(assinatura.read_bytes()).decode()


def instalador_de_teste(destino, tamanho=0):
    """A shell-script installer that writes its arguments, its own path and whether the program's instance
    lock was free when it started to `destino` (one JSON object), padded after its end to `tamanho` bytes."""
    script = f"""#!/bin/sh
livre=nao
if flock -n "$XDG_RUNTIME_DIR/com.zozoza.pdv.lock" true; then livre=sim; fi
python3 -c 'import json, sys; print(json.dumps({{"argumentos": sys.argv[3:], "caminho": sys.argv[1], "trava_livre": sys.argv[2] == "sim"}}))' "$0" "$livre" "$@" > '{destino}.tmp'
mv '{destino}.tmp' '{destino}'
exit 0
"""
    dados = script.encode()
    if tamanho > len(dados):
        dados += b"#" * (tamanho - len(dados) - 1) + b"\n"
    return dados


class Arquivo:
    """One file of the update host. `com_tamanho` False sends no Content-Length (the body ends with the
    connection); `segurar_em` stops sending after that many bytes until `soltar` is set; `sem_fim` sends
    `dados` over and over, for ever, without a length. With `etag` the file has that ETag and a Range
    request (`bytes=N-`) gets a 206 while its If-Range, if any, names it; `cortar_em` drops the connection
    after that many bytes of the file, in the first `cortes` answers; `intervalos` False ignores Range."""

    def __init__(self, dados, com_tamanho=True, pedaco=64 * 1024, pausa=0.0, segurar_em=None, status=200,
                 cabecalhos=None, sem_fim=False, etag=None, cortar_em=None, cortes=1, intervalos=True):
        self.dados, self.com_tamanho, self.pedaco, self.pausa = dados, com_tamanho, pedaco, pausa
        self.segurar_em, self.status, self.cabecalhos = segurar_em, status, dict(cabecalhos or {})
        self.sem_fim, self.etag, self.cortar_em, self.cortes = sem_fim, etag, cortar_em, cortes
        self.intervalos = intervalos  # False: a server that ignores Range
        self.soltar = threading.Event()
        self.chegou_a_segurar = threading.Event()
        self.enviado = 0  # body bytes written, over every answer

    def responder(self, cabecalhos):
        """(status, first byte, extra headers) for a request with these headers."""
        if self.etag is None or self.status != 200:
            return self.status, 0, {}
        extra = {"ETag": self.etag}
        faixa = re.fullmatch(r"bytes=(\d+)-", cabecalhos.get("Range", ""))
        se = cabecalhos.get("If-Range")
        if not faixa or not self.intervalos or (se is not None and se != self.etag):
            return 200, 0, extra
        inicio = int(faixa.group(1))
        if inicio >= len(self.dados):
            return 416, len(self.dados), {**extra, "Content-Range": f"bytes */{len(self.dados)}"}
        return 206, inicio, {**extra, "Content-Range": f"bytes {inicio}-{len(self.dados) - 1}/{len(self.dados)}"}


class _Manipulador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *_):
        pass

    def do_GET(self):
        host = self.server.dono
        caminho = self.path.split("?", 1)[0]
        arquivo = host.registrar(caminho, dict(self.headers))
        if arquivo is None:
            arquivo = Arquivo(b"nada aqui", status=404)
        status, inicio, extra = arquivo.responder(self.headers)
        corpo = arquivo.dados[inicio:] if status != 416 else b""
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if arquivo.com_tamanho and not arquivo.sem_fim:
            self.send_header("Content-Length", str(len(corpo)))
        for nome, valor in {**arquivo.cabecalhos, **extra}.items():
            self.send_header(nome, valor)
        self.end_headers()
        fim_corte = None
        if arquivo.cortar_em is not None and arquivo.cortes > 0 and status in (200, 206):
            arquivo.cortes -= 1
            fim_corte = max(arquivo.cortar_em - inicio, 0)
        try:
            if arquivo.sem_fim:
                while True:
                    self.wfile.write(arquivo.dados)
                    arquivo.enviado += len(arquivo.dados)
            self._enviar(arquivo, corpo, fim_corte)
        except (ssl.SSLError, OSError):
            pass  # the program went away mid-download
        host.terminado(caminho)

    def _enviar(self, arquivo, corpo, fim_corte):
        enviado = 0
        total = len(corpo) if fim_corte is None else min(fim_corte, len(corpo))
        while enviado < total:
            if arquivo.segurar_em is not None and enviado >= arquivo.segurar_em and not arquivo.soltar.is_set():
                arquivo.chegou_a_segurar.set()
                arquivo.soltar.wait(60)
            fim = total
            if arquivo.segurar_em is not None and enviado < arquivo.segurar_em:
                fim = min(fim, arquivo.segurar_em)
            fim = min(fim, enviado + arquivo.pedaco)
            self.wfile.write(corpo[enviado:fim])
            self.wfile.flush()
            arquivo.enviado += fim - enviado
            enviado = fim
            if arquivo.pausa:
                time.sleep(arquivo.pausa)
        if fim_corte is not None:
            # The link drops: no TLS close, the connection just ends.
            self.close_connection = True
            self.request.shutdown(socket.SHUT_RDWR)


class _Servidor(ServidorTls):
    tempo_limite = 90  # a slow, paced download of a large installer


class HostAtualizacao:
    """The update host on 127.0.0.1 and a free port: the manifest and the installer files, by path. It
    counts requests and finished answers per path."""

    def __init__(self, certificado, chave):
        self.contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.contexto.load_cert_chain(str(certificado), str(chave))
        self.arquivos = {}
        self.pedidos, self.respondidos = {}, {}
        self.cabecalhos = {}  # path: the headers of each request, in order
        self._mudou = threading.Condition()
        self._servidor = _Servidor(("127.0.0.1", 0), _Manipulador)
        self._servidor.dono = self
        self.porta = self._servidor.server_address[1]
        self.host = f"127.0.0.1:{self.porta}"
        self._linha = threading.Thread(target=self._servidor.serve_forever, kwargs={"poll_interval": 0.1},
                                       daemon=True)
        self._linha.start()

    def url(self, caminho):
        return f"https://{self.host}{caminho}"

    def publicar(self, versao, plataformas):
        """The manifest: `plataformas` maps platform keys to (url, signature)."""
        corpo = {"version": versao, "notes": "Notas", "pub_date": "2026-12-01T10:00:00Z",
                 "platforms": {k: {"url": u, "signature": s} for k, (u, s) in plataformas.items()}}
        self.arquivos[CAMINHO_MANIFESTO] = Arquivo(json.dumps(corpo).encode())

    def registrar(self, caminho, cabecalhos):
        with self._mudou:
            self.pedidos[caminho] = self.pedidos.get(caminho, 0) + 1
            self.cabecalhos.setdefault(caminho, []).append(cabecalhos)
            self._mudou.notify_all()
            return self.arquivos.get(caminho)

    def terminado(self, caminho):
        with self._mudou:
            self.respondidos[caminho] = self.respondidos.get(caminho, 0) + 1
            self._mudou.notify_all()

    def contagem(self, caminho):
        with self._mudou:
            return self.pedidos.get(caminho, 0)

    def esperar(self, caminho, quantos=1, respondidos=False, tempo=30.0):
        contagem = self.respondidos if respondidos else self.pedidos
        limite = time.monotonic() + tempo
        with self._mudou:
            while contagem.get(caminho, 0) < quantos:
                resta = limite - time.monotonic()
                if resta <= 0:
                    raise AssertionError(f"{caminho}: {contagem.get(caminho, 0)} de {quantos} em {tempo:.0f} s")
                self._mudou.wait(resta)

    def parar(self):
        for arquivo in self.arquivos.values():
            arquivo.soltar.set()
        self._servidor.shutdown()
        self._linha.join(10)
        self._servidor.server_close()
