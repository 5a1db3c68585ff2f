"""Local stand-ins for the network the program talks to: HTTPS servers with a tiny router, and ports that hang or refuse."""

import http.server
import socket
import ssl
import subprocess
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from urllib.parse import urlsplit


def gerar_certificado(pasta, ips=("127.0.0.1",), nome="certificado"):
    """A self-signed certificate for `ips` and localhost; returns (certificate PEM, key PEM) paths."""
    pasta = Path(pasta)
    certificado, chave = pasta / f"{nome}.pem", pasta / f"{nome}-chave.pem"
    nomes = ",".join([f"IP:{ip}" for ip in ips] + ["DNS:localhost"])
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/CN={ips[0]}",
         "-addext", f"subjectAltName={nomes}",
         "-keyout", str(chave), "-out", str(certificado)],
        check=True, capture_output=True, timeout=60)
    return certificado, chave


@dataclass
class Pedido:
    metodo: str
    caminho: str  # path only, without the query
    alvo: str     # path and query as sent
    cabecalhos: dict
    corpo: bytes
    quando: float = field(default_factory=time.monotonic)


@dataclass
class Resposta:
    status: int = 200
    corpo: bytes | str = b""  # or a function giving the chunks of a body of unknown length
    tipo: str = "text/html; charset=utf-8"
    cabecalhos: dict = field(default_factory=dict)


class _Manipulador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection: nothing lingers between tests

    def log_message(self, *_):
        pass

    def _atender(self):
        tamanho = int(self.headers.get("Content-Length") or 0)
        corpo = self.rfile.read(tamanho) if tamanho else b""
        pedido = Pedido(self.command, urlsplit(self.path).path, self.path, dict(self.headers.items()), corpo)
        resposta = self.server.dono.responder(pedido)
        if callable(resposta.corpo):
            return self._atender_fluxo(resposta)
        dados = resposta.corpo.encode() if isinstance(resposta.corpo, str) else resposta.corpo
        self.send_response(resposta.status)
        self.send_header("Content-Type", resposta.tipo)
        self.send_header("Content-Length", str(len(dados)))
        self.send_header("Cache-Control", "no-store")
        for nome, valor in resposta.cabecalhos.items():
            self.send_header(nome, valor)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(dados)

    def _atender_fluxo(self, resposta):
        """A body of unknown length: `corpo()` gives the chunks, until the client goes away."""
        self.send_response(resposta.status)
        self.send_header("Content-Type", resposta.tipo)
        for nome, valor in resposta.cabecalhos.items():
            self.send_header(nome, valor)
        self.end_headers()
        for pedaco in resposta.corpo():
            self.wfile.write(pedaco)

    do_GET = do_POST = do_HEAD = do_OPTIONS = _atender


class ServidorTls(http.server.ThreadingHTTPServer):
    daemon_threads = True

    # A connection idle this long is dropped; a host that sends large files raises it.
    tempo_limite = 15

    def finish_request(self, request, client_address):
        request.settimeout(self.tempo_limite)
        if self.dono.contexto is None:
            return super().finish_request(request, client_address)
        # The handshake runs here, in the connection's own thread, so a client that stalls never blocks
        # the accept loop.
        try:
            tls = self.dono.contexto.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            tls.close()


class ServidorHttps:
    """An HTTPS server on 127.0.0.1 and a free port, with routes by path; it records every request.

    With ativo=False the port is reserved but refuses connections until `ativar` is called: a PDV web
    that is down and later comes back. With tls=False it speaks plain HTTP (a look-alike of the PDV host).
    `porta` asks for a given port: the same PDV web started again after it was stopped; `host` another
    loopback address."""

    def __init__(self, certificado, chave, rotas=None, ativo=True, tls=True, porta=0, host="127.0.0.1"):
        self.contexto = None
        if tls:
            self.contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.contexto.load_cert_chain(str(certificado), str(chave))
        self.rotas = dict(rotas or {})
        self.pedidos = []
        self._mudou = threading.Condition()
        self._servidor = ServidorTls((host, porta), _Manipulador, bind_and_activate=False)
        self._servidor.dono = self
        self._servidor.server_bind()
        self.porta = self._servidor.server_address[1]
        self._linha = None
        if ativo:
            self.ativar()

    def origem(self, host="127.0.0.1"):
        return f"{'https' if self.contexto else 'http'}://{host}:{self.porta}"

    def ativar(self):
        self._servidor.server_activate()
        self._linha = threading.Thread(target=self._servidor.serve_forever, kwargs={"poll_interval": 0.1},
                                       daemon=True)
        self._linha.start()

    def parar(self):
        if self._linha is not None:
            self._servidor.shutdown()
            self._linha.join(10)
        self._servidor.server_close()

    def responder(self, pedido):
        with self._mudou:
            self.pedidos.append(pedido)
            self._mudou.notify_all()
        rota = self.rotas.get(pedido.caminho)
        if rota is None:
            return Resposta(404, "não há nada aqui", "text/plain; charset=utf-8")
        return rota(pedido) if callable(rota) else rota

    def pedidos_de(self, caminho, metodo=None):
        with self._mudou:
            return [p for p in self.pedidos if p.caminho == caminho and metodo in (None, p.metodo)]

    def esperar_pedido(self, caminho, metodo=None, tempo=20.0, depois=0.0):
        """The first request for `caminho` made at or after the monotonic instant `depois`."""
        limite = time.monotonic() + tempo
        with self._mudou:
            while True:
                for p in self.pedidos:
                    if p.caminho == caminho and metodo in (None, p.metodo) and p.quando >= depois:
                        return p
                restante = limite - time.monotonic()
                if restante <= 0:
                    vistos = [(p.metodo, p.alvo) for p in self.pedidos]
                    raise AssertionError(f"nenhum pedido {metodo or ''} {caminho} em {tempo:.0f} s; vistos: {vistos}")
                self._mudou.wait(restante)


class PortaMuda:
    """A port that accepts connections and never answers: a server that hangs (the probe must time out)."""

    def __init__(self):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(128)  # the kernel completes the connections; nobody ever reads them
        self.porta = self._socket.getsockname()[1]

    def origem(self, host="127.0.0.1"):
        return f"https://{host}:{self.porta}"

    def parar(self):
        self._socket.close()


class PortaFechada:
    """A port kept reserved but not listening, so every connection is refused at once: a server that is down.
    `porta` reserves a given one (a server's port just after it stopped)."""

    def __init__(self, porta=0):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", porta))
        self.porta = self._socket.getsockname()[1]

    def origem(self, host="127.0.0.1"):
        return f"https://{host}:{self.porta}"

    def parar(self):
        self._socket.close()
