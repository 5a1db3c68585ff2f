#!/usr/bin/env python3
"""Demo PDV web over HTTPS on loopback, with its own certificate and a config file for the development build."""

import argparse
import http.server
import json
import os
import signal
import ssl
import subprocess
import sys
import threading
from urllib.parse import urlsplit

PAGINA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pdv_demo", "computador.html")
TRACE = "fl=demo\nh=127.0.0.1\nip=127.0.0.1\nvisit_scheme=https\nhttp=http/1.1\ntls=TLSv1.3\n"


def gerar_certificado(pasta):
    """Writes cert.pem and key.pem for 127.0.0.1 and localhost, valid for two days."""
    certificado = os.path.join(pasta, "cert.pem")
    chave = os.path.join(pasta, "key.pem")
    comando = [
        "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
        "-keyout", chave, "-out", certificado,
    ]
    try:
        resultado = subprocess.run(comando, capture_output=True, text=True)
    except FileNotFoundError:
        sys.exit("pdv_demo: openssl não encontrado (apt-get install -y openssl)")
    if resultado.returncode != 0:
        sys.exit("pdv_demo: openssl falhou: " + resultado.stderr.strip())
    return certificado, chave


def escrever_config(pasta, porta, certificado):
    origem = f"https://127.0.0.1:{porta}"
    config = {
        "origem_pdv": origem,
        # The panel is an origin; this server plays it too, so "abrir_painel" opens a page here.
        "painel": origem,
        "email_suporte": "suporte@example.com",
        "sondas_internet": [origem + "/generate_204", origem + "/cdn-cgi/trace"],
        "certificados": certificado,
    }
    caminho = os.path.join(pasta, "config.json")
    with open(caminho, "w", encoding="utf-8") as arquivo:
        json.dump(config, arquivo, ensure_ascii=False, indent=2)
        arquivo.write("\n")
    return caminho


class Atendente(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "pdv-demo"
    timeout = 60

    def do_GET(self):
        self.responder(corpo_junto=True)

    def do_HEAD(self):
        self.responder(corpo_junto=False)

    def responder(self, corpo_junto):
        caminho = urlsplit(self.path).path
        if caminho == "/computador":
            with open(PAGINA, "rb") as arquivo:
                self.enviar(200, "text/html; charset=utf-8", arquivo.read(), corpo_junto)
        elif caminho == "/balanca":
            # Where the scale card looks for the simulated scale started beside this server.
            corpo = json.dumps({"nome": self.server.balanca}).encode()
            self.enviar(200, "application/json", corpo, corpo_junto)
        elif caminho in ("/", "/pdv-terminais"):
            # The management panel's pages, as "abrir_painel" opens them in the browser.
            corpo = ("<!doctype html><meta charset=utf-8><title>Painel de demonstração</title>"
                     "<h1>Painel de demonstração</h1><p>O painel de gestão abriria aqui.</p>").encode()
            self.enviar(200, "text/html; charset=utf-8", corpo, corpo_junto)
        elif caminho == "/generate_204":
            self.enviar(204, None, b"", corpo_junto)
        elif caminho == "/cdn-cgi/trace":
            self.enviar(200, "text/plain; charset=utf-8", TRACE.encode(), corpo_junto)
        else:
            self.enviar(404, "text/plain; charset=utf-8", b"nada aqui\n", corpo_junto)

    def enviar(self, estado, tipo, corpo, corpo_junto):
        self.send_response(estado)
        if tipo:
            self.send_header("Content-Type", tipo)
        if estado != 204:
            self.send_header("Content-Length", str(len(corpo)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if corpo_junto and estado != 204:
            self.wfile.write(corpo)

    def log_message(self, formato, *args):
        pass


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, endereco, contexto, balanca=None):
        super().__init__(endereco, Atendente)
        self.contexto = contexto
        self.balanca = balanca

    # The TLS handshake happens in the request's own thread, so a silent client cannot stall accept().
    def get_request(self):
        conexao, endereco = super().get_request()
        return self.contexto.wrap_socket(conexao, server_side=True, do_handshake_on_connect=False), endereco

    # Clients that drop the connection or refuse the certificate are routine here, not worth a traceback.
    def handle_error(self, requisicao, endereco):
        erro = sys.exc_info()[1]
        if isinstance(erro, (ssl.SSLError, ConnectionError, TimeoutError)):
            return
        super().handle_error(requisicao, endereco)


def parar_com_sinais(servidor):
    def parar(_sinal, _quadro):
        # shutdown() waits for serve_forever(), which runs in this very thread.
        threading.Thread(target=servidor.shutdown, daemon=True).start()

    signal.signal(signal.SIGINT, parar)
    signal.signal(signal.SIGTERM, parar)


def main():
    parser = argparse.ArgumentParser(description="PDV web de demonstração em HTTPS local.")
    parser.add_argument("--pasta", required=True, help="pasta para o certificado e o config.json")
    parser.add_argument("--porta", type=int, default=47001, help="porta em 127.0.0.1 (padrão 47001)")
    parser.add_argument("--balanca", help="nome da porta da balança que o cartão da balança sugere")
    opcoes = parser.parse_args()

    pasta = os.path.abspath(opcoes.pasta)
    os.makedirs(pasta, exist_ok=True)
    certificado, chave = gerar_certificado(pasta)
    caminho_config = escrever_config(pasta, opcoes.porta, certificado)

    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(certificado, chave)
    try:
        servidor = Servidor(("127.0.0.1", opcoes.porta), contexto, opcoes.balanca)
    except OSError as erro:
        sys.exit(f"pdv_demo: não deu para escutar em 127.0.0.1:{opcoes.porta}: {erro}")

    parar_com_sinais(servidor)
    print("pronto " + caminho_config, flush=True)
    try:
        servidor.serve_forever()
    finally:
        servidor.server_close()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        # Ctrl+C before the server is up (while the certificate is made): stop quietly.
        sys.exit(130)
