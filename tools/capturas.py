#!/usr/bin/env python3
"""Makes the README's screenshots: the real program's window under Xvfb and openbox, on local servers only."""

import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RAIZ = Path(__file__).resolve().parents[1]
# The end-to-end harness already knows how to run the program on a private display.
sys.path.insert(0, str(RAIZ / "tests" / "e2e"))

from programa import Pastas, Programa  # noqa: E402
from servidores import PortaFechada, PortaMuda, Resposta, ServidorHttps, gerar_certificado  # noqa: E402
from tela import Tela, encerrar_grupo, esperar  # noqa: E402

ASSENTAR = 0.8  # the screens fade in over 250 ms; leave time for that and for the last paint
LER = """const el = (id) => document.getElementById(id);
return {ativas: [...document.querySelectorAll('.ativa')].map((e) => e.id),
        quem: el('quem') && el('quem').textContent, contagem: el('contagem') && el('contagem').textContent};"""


def porta_livre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def configuracao(origem_pdv, certificado, fechada):
    fora = f"https://127.0.0.1:{fechada.porta}"
    return {"origem_pdv": origem_pdv, "painel": fora, "host_atualizacao": f"127.0.0.1:{fechada.porta}",
            "sondas_internet": [fora + "/generate_204", fora + "/cdn-cgi/trace"], "certificados": str(certificado)}


def cores(tela, imagem):
    texto = tela.rodar("identify", "-format", "%k", str(imagem)).strip()
    return int(texto) if texto.isdigit() else 0


def gravar(tela, capturar, destino, tentativas=6):
    """Writes the picture only when it shows something. One flat colour means the screen had not drawn
    the page yet (a frame in between) or the capture missed it: try again a few times, then refuse."""
    provisorio = Path(destino).with_suffix(".tmp.png")
    for _ in range(tentativas):
        capturar(provisorio)
        if (quantas := cores(tela, provisorio)) > 1:
            os.replace(provisorio, destino)
            print(f"capturas: {destino} ({quantas} cores)")
            return
        time.sleep(0.5)
    provisorio.unlink(missing_ok=True)
    raise RuntimeError(f"capturas: {destino} sairia de uma cor só; nada gravado")


def fotografar(tela, programa, destino):
    time.sleep(ASSENTAR)
    janela = programa.janela()
    gravar(tela, lambda caminho: tela.capturar(janela, caminho), destino)


def janelas_raiz(tela):
    """{id: (x, y, largura, altura)} of the root's children, as xwininfo lists them."""
    achadas = {}
    for linha in tela.rodar("xwininfo", "-root", "-children").splitlines():
        m = re.match(r"\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)", linha)
        if m:
            largura, altura, x, y = map(int, m.groups()[1:])
            achadas[m.group(1)] = (x, y, largura, altura)
    return achadas


def icone_na_bandeja(tela):
    """Where the classic tray shows the program's icon (the indicator's fallback where no StatusNotifier
    host runs): (id, (x, y, largura, altura))."""
    arvore = tela.rodar("xwininfo", "-root", "-tree")
    m = re.search(r'(0x[0-9a-f]+) "Zozoza PDV": \("zozoza-pdv" "zozoza-pdv"\)\s+(\d+)x(\d+)\S*\s+\+(\d+)\+(\d+)',
                  arvore)
    if not m:
        return None
    largura, altura, x, y = map(int, m.groups()[1:])
    return m.group(1), (x, y, largura, altura)


def icone_assentado(tela):
    """The icon once the tray has laid it out: it embeds the icon narrow and then widens itself, moving the
    icon, so a place is only trusted when two looks a moment apart agree."""
    primeiro = icone_na_bandeja(tela)
    time.sleep(0.3)
    return primeiro if primeiro and primeiro == icone_na_bandeja(tela) else None


def clicar_no_icone(tela, icone):
    """A left click that is known to land on the icon: the pointer is moved first, and the click is only
    sent once the pointer is there and the icon has not moved from under it."""
    x, y, largura, altura = icone[1]
    tela.rodar("xdotool", "mousemove", str(x + largura // 2), str(y + altura // 2))
    ponteiro = dict(re.findall(r"(\w+)=(\d+)", tela.rodar("xdotool", "getmouselocation", "--shell")))
    if icone_na_bandeja(tela) != icone or (int(ponteiro.get("X", -1)), int(ponteiro.get("Y", -1))) != (
            x + largura // 2, y + altura // 2):
        return False
    tela.rodar("xdotool", "click", "1")
    return True


def bandeja(tela, certificado, fechada, destino):
    """The tray menu as a left click on the icon opens it, in a classic system tray (trayer)."""
    tela.rodar("xsetroot", "-solid", "#4a5560")
    painel = subprocess.Popen(
        ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
         "--SetDockType", "true", "--transparent", "false"],
        env={**os.environ, **tela.env}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    muda = PortaMuda()
    pastas = Pastas()
    programa = Programa(tela, pastas, configuracao(muda.origem(), certificado, fechada)).iniciar()
    try:
        programa.janela()
        esperar(lambda: icone_assentado(tela), 15, descricao="o ícone na bandeja")
        antes = set(janelas_raiz(tela))
        clique = {"quando": None}

        def menu_aberto():
            novas = {j: g for j, g in janelas_raiz(tela).items() if j not in antes}
            menu = next((g for g in novas.values() if g[2] > 100 and g[3] > 100), None)
            if menu or novas:
                return menu
            # No window at all since the click: the menu was never made, so clicking again cannot close it.
            if clique["quando"] is None or time.monotonic() - clique["quando"] > 3:
                if (icone := icone_assentado(tela)) and clicar_no_icone(tela, icone):
                    clique.update(quando=time.monotonic(), icone=icone)
            return None

        menu = esperar(menu_aberto, 10, descricao="o menu da bandeja abrir")
        x, y, largura, altura = clique["icone"][1]
        time.sleep(ASSENTAR)
        margem = 16
        esquerda, topo = min(menu[0], x) - margem, min(menu[1], y) - margem
        direita = max(menu[0] + menu[2], x + largura) + margem
        baixo = max(menu[1] + menu[3], y + altura)
        area = (esquerda, topo, direita - esquerda, baixo - topo)
        gravar(tela, lambda caminho: tela.capturar_area(area, caminho), destino)
    finally:
        programa.parar()
        encerrar_grupo(painel)
        muda.parar()
        pastas.limpar()


def abertura(tela, certificado, fechada, destino):
    # A PDV port that accepts and never answers keeps the opening screen up for the probe's 8 s.
    muda = PortaMuda()
    pastas = Pastas()
    pastas.escrever_lembrado('{"maximizado":false,"restaurante":"Cantina da Praça","terminal":"Caixa 1"}')
    programa = Programa(tela, pastas, configuracao(muda.origem(), certificado, fechada)).iniciar()
    try:
        esperar(lambda: (p := programa.sonda(LER, 3))["ativas"] == ["abrindo"] and p["quem"], 15,
                descricao="a tela de abertura com os nomes")
        fotografar(tela, programa, destino)
    finally:
        programa.parar()
        muda.parar()
        pastas.limpar()


def sem_conexao(tela, certificado, fechada, destino):
    pastas = Pastas()
    programa = Programa(tela, pastas, configuracao(fechada.origem(), certificado, fechada)).iniciar()
    try:
        esperar(lambda: (p := programa.sonda(LER, 3))["ativas"] == ["sem-internet"] and p["contagem"], 20,
                descricao="a tela sem conexão")
        fotografar(tela, programa, destino)
    finally:
        programa.parar()
        pastas.limpar()


def sem_conexao_em_servico(tela, certificado, chave, fechada, destino):
    """The no-connection screen an operator meets when the PDV web goes down while in use: the PDV web shown,
    its server stopped, the page reloaded; the internet still answers, so it is the service's case."""
    pagina = Resposta(200, '<!doctype html><html lang="pt-BR"><meta charset="utf-8"><title>PDV</title><h1>PDV</h1>')
    pdv = ServidorHttps(certificado, chave, {"/computador": pagina})
    internet = ServidorHttps(certificado, chave, {"/generate_204": Resposta(204)})
    config = configuracao(pdv.origem(), certificado, fechada)
    config["sondas_internet"][0] = internet.origem() + "/generate_204"
    pastas = Pastas()
    programa = Programa(tela, pastas, config).iniciar()
    try:
        endereco = pdv.origem() + "/computador"
        esperar(lambda: programa.sonda("return [location.href, document.readyState]", 3) == [endereco, "complete"],
                30, descricao="a janela chegar ao PDV")
        pdv.parar()
        programa.sonda("location.reload(); return null", 3)
        esperar(lambda: programa.sonda("return location.search", 3) == "?sem-conexao"
                and (p := programa.sonda(LER, 3))["ativas"] == ["sem-internet"] and p["contagem"], 30,
                descricao="a tela sem conexão em serviço")
        fotografar(tela, programa, destino)
    finally:
        programa.parar()
        pdv.parar()
        internet.parar()
        pastas.limpar()


def experimentar_demo(tela, programa):
    """Presses what an operator would try first, so the picture shows the program's answers."""
    for botao, saida in (("app-info", "saida-app"), ("pdv-aberto", "saida-terminal"),
                         ("autostart-ligado", "saida-autostart")):
        programa.sonda(f"document.getElementById({json.dumps(botao)}).click(); return null", 3)
        esperar(lambda: "✓" in programa.sonda(f"return document.getElementById({json.dumps(saida)}).textContent", 3),
                10, descricao=f"a resposta de {botao}")
    # pdv_aberto switches the window to the PDV profile.
    esperar(lambda: tela.maximizada(programa.janela()), 10, descricao="a janela maximizar")
    # The scale card with the simulated scale's live weight, as "Conectar" shows it.
    esperar(lambda: programa.sonda("return document.getElementById('porta-balanca').value", 3) != "", 10,
            descricao="o cartão da balança receber a porta")
    programa.sonda("document.getElementById('balanca-conectar').click(); return null", 3)
    esperar(lambda: programa.sonda("return document.getElementById('peso').textContent", 3).endswith("kg"), 15,
            descricao="o peso da balança aparecer")
    # The window shows the top cards; bring the scale's weight and the serial card into the picture too.
    programa.sonda("document.getElementById('peso').scrollIntoView({block: 'center'}); return null", 3)


def demo(tela, fechada, destino):
    with tempfile.TemporaryDirectory(prefix="zozoza-demo-") as pasta:
        # Started as tools/executar.sh starts them: the simulated scale first, whose device the demo offers.
        balanca = subprocess.Popen([sys.executable, str(RAIZ / "tools" / "balanca_simulada.py")],
                                   stdout=subprocess.PIPE, text=True, start_new_session=True)
        servidor = None
        pastas = Pastas()
        programa = None
        try:
            dispositivo = balanca.stdout.readline().strip()
            if not dispositivo:
                raise RuntimeError("balanca_simulada.py não deu o nome do dispositivo")
            servidor = subprocess.Popen(
                [sys.executable, str(RAIZ / "tools" / "pdv_demo.py"), "--pasta", pasta, "--porta", str(porta_livre()),
                 "--balanca", dispositivo], stdout=subprocess.PIPE, text=True, start_new_session=True)
            linha = servidor.stdout.readline().strip()
            if not linha.startswith("pronto "):
                raise RuntimeError(f"pdv_demo.py não ficou pronto: {linha!r}")
            config = json.loads(Path(linha[len("pronto "):]).read_text(encoding="utf-8"))
            config["host_atualizacao"] = f"127.0.0.1:{fechada.porta}"  # no request leaves this machine
            endereco = config["origem_pdv"] + "/computador"
            programa = Programa(tela, pastas, config).iniciar()
            esperar(lambda: programa.sonda("return [location.href, document.readyState]", 3) == [endereco, "complete"],
                    30, descricao="a janela chegar ao PDV de demonstração")
            experimentar_demo(tela, programa)
            fotografar(tela, programa, destino)
        finally:
            if programa is not None:
                programa.parar()
            encerrar_grupo(servidor)
            encerrar_grupo(balanca)
            balanca.stdout.close()
            pastas.limpar()


def main():
    opcoes = argparse.ArgumentParser(description=__doc__)
    opcoes.add_argument("--executavel", default=str(RAIZ / "build" / "dev" / "src" / "zozoza-pdv"),
                        help="the development build of zozoza-pdv (default: build/dev/src/zozoza-pdv)")
    opcoes.add_argument("--saida", default=str(RAIZ / "docs" / "capturas"), help="folder for the PNG files")
    args = opcoes.parse_args()
    executavel = Path(args.executavel).resolve()
    if not executavel.is_file():
        sys.exit(f"capturas: executável não encontrado: {executavel} (compile com cmake --preset dev)")
    os.environ["ZOZOZA_EXECUTAVEL"] = str(executavel)
    saida = Path(args.saida)
    saida.mkdir(parents=True, exist_ok=True)

    tela = Tela().iniciar()
    fechada = PortaFechada()
    try:
        with tempfile.TemporaryDirectory(prefix="zozoza-capturas-") as pasta:
            certificado, chave = gerar_certificado(pasta)
            abertura(tela, certificado, fechada, saida / "abertura.png")
            sem_conexao(tela, certificado, fechada, saida / "sem-conexao.png")
            sem_conexao_em_servico(tela, certificado, chave, fechada, saida / "sem-conexao-em-servico.png")
            demo(tela, fechada, saida / "demo.png")
            bandeja(tela, certificado, fechada, saida / "bandeja.png")
    finally:
        fechada.parar()
        tela.parar()


if __name__ == "__main__":
    main()
