"""The command bridge in the real web view: what the PDV web, other origins and the start page may call."""

import json
import os
import re
import subprocess
import time
import unittest

from ambiente import CasoE2E, pagina_pdv, preparar_modulo
from programa import RAIZ, executavel, versao_do_programa
from servidores import Resposta
from tela import esperar

setUpModule = preparar_modulo

# Arguments each command that takes some would accept, so a refusal can only come from the policy; the
# names themselves come from the program (`todos_os_comandos`).
ARGUMENTOS = {
    "pdv_aberto": {"autostart": True, "restaurante": "Intrusa", "terminal": "Quadro"},
    "abrir_painel": {"destino": None}, "definir_autostart": {"ligado": True},
    "serial_abrir": {"nome": "/dev/ttyUSB0", "velocidade": 9600}, "serial_ler": {"nome": "/dev/ttyUSB0"},
    "serial_escrever": {"nome": "/dev/ttyUSB0", "dados": [1, 2]}, "serial_fechar": {"nome": "/dev/ttyUSB0"},
    "serial_sinais": {"nome": "/dev/ttyUSB0", "dtr": True},
}
# The start page's own two: the PDV web is offered, and may call, every other command.
SO_DA_PAGINA_INICIAL = ("lembrado", "abrir_pdv")
_comandos = []


def info(comandos):
    """app_info's answer offering `comandos`, with the version the program reports elsewhere."""
    return {"versao": versao_do_programa(), "sistema": "linux x86_64", "comandos": comandos}


def lista_da_pagina_inicial(caso, programa):
    """The commands app_info offers the start page (all of them: every facility is present here)."""
    estado, valor = programa.invocar("app_info")
    caso.assertEqual(estado, "ok", valor)
    caso.assertEqual(valor, info(valor["comandos"]))
    for nome in SO_DA_PAGINA_INICIAL:
        caso.assertIn(nome, valor["comandos"])
    if not _comandos:
        _comandos.extend(valor["comandos"])
    return valor["comandos"]


def todos_os_comandos(caso):
    """Every command of the program, as its start page is offered them; read once per module, from a start
    of its own when no test has read it yet."""
    if not _comandos:
        programa = caso.iniciar(caso.configuracao(caso.porta_muda().origem()))
        caso.esperar_pagina_inicial(programa)
        lista_da_pagina_inicial(caso, programa)
        programa.parar()
    return list(_comandos)


def com_argumentos(nomes):
    return {nome: ARGUMENTOS.get(nome, {}) for nome in nomes}


def do_pdv(caso):
    return [nome for nome in todos_os_comandos(caso) if nome not in SO_DA_PAGINA_INICIAL]


# The framed page calls the commands itself and posts what it got to its server (no-cors: a sandboxed
# frame has an opaque origin of its own).
QUADRO = """<!doctype html><html><head><meta charset="utf-8"></head><body>quadro<script>
const comandos = %(comandos)s;
(async () => {
  const resultados = {};
  for (const [nome, argumentos] of Object.entries(comandos)) {
    try {
      resultados[nome] = {ok: true, valor: await window.zozoza.invocar(nome, argumentos)};
    } catch (e) {
      resultados[nome] = {ok: false, tipo: typeof e, erro: typeof e === 'string' ? e : String(e)};
    }
  }
  await fetch(%(destino)s, {method: 'POST', mode: 'no-cors', body: JSON.stringify(resultados)});
})();
</script></body></html>"""


# A top-level form that posts a JSON text to `alvo`: the classic way to forge a body without script access.
FORMULARIO = """const f = document.createElement('form');
f.method = 'POST'; f.enctype = 'text/plain'; f.action = %s;
const campo = document.createElement('input');
campo.name = '{"autostart":true,"restaurante":"'; campo.value = '"}';
f.appendChild(campo); document.body.appendChild(f);
setTimeout(() => f.submit(), 0);
return null"""


def endereco_da_ponte():
    """The address the page script posts calls to, as the bridge script itself spells it."""
    script = (RAIZ / "assets" / "ponte.js").read_text(encoding="utf-8")
    achado = re.search(r'"([a-z][a-z0-9+.-]*://[^"]*)"\s*\+\s*encodeURIComponent', script)
    if achado is None:
        raise AssertionError("assets/ponte.js não mostra o endereço da ponte")
    return achado.group(1)


def quadro(comandos, destino="/resultado"):
    return Resposta(200, QUADRO % {"comandos": json.dumps(comandos), "destino": json.dumps(destino)})


def acl(comando):
    return ("erro", f"Command {comando} not allowed by ACL", "string")


def args_invalidos(argumento, comando, motivo):
    return ("erro", f"invalid args `{argumento}` for command `{comando}`: {motivo}", "string")


class TestPdvWeb(CasoE2E):
    def abrir_no_pdv(self, corpo="", rotas=None):
        pdv = self.servidor({"/computador": pagina_pdv(corpo), **(rotas or {})})
        pastas = self.pastas()
        programa = self.iniciar(self.configuracao(pdv.origem()), pastas)
        self.esperar_pagina(programa, pdv.origem() + "/computador")
        return pdv, pastas, programa

    def test_pdv_web_chama_os_seus_comandos_e_nao_os_da_pagina_inicial(self):
        seus = do_pdv(self)
        _, pastas, programa = self.abrir_no_pdv()
        oferecidos = programa.sonda("return JSON.stringify(await window.zozoza.invocar('app_info', {}))")
        self.assertEqual(oferecidos, json.dumps(info(seus), separators=(",", ":")))
        self.assertEqual(programa.invocar("autostart_ligado"), ("ok", False))
        casos = [
            ("lembrado", {}, acl("lembrado")),
            ("abrir_pdv", {}, acl("abrir_pdv")),
            # A name in no grant is refused by the policy before anything looks it up; one that cannot be a
            # command's name at all is refused before that, with a text that does not repeat it.
            ("App_info", {}, ("erro", "Command name not valid", "string")),
            ("app_infos", {}, acl("app_infos")),
            ("serial_listar", {}, acl("serial_listar")),
            ("pdv_aberto", {"restaurante": "Cantina"},
             args_invalidos("autostart", "pdv_aberto", "command pdv_aberto missing required key autostart")),
            ("definir_autostart", {},
             args_invalidos("ligado", "definir_autostart", "command definir_autostart missing required key ligado")),
            ("pdv_aberto", {"autostart": True, "Terminal": "Caixa 1"},
             args_invalidos("Terminal", "pdv_aberto", "command pdv_aberto takes no key Terminal "
                                                      "(it takes autostart, restaurante or terminal)")),
        ]
        for comando, argumentos, esperado in casos:
            with self.subTest(comando=comando, argumentos=argumentos):
                self.assertEqual(programa.invocar(comando, argumentos), esperado)
        # Wrong types: the text names the argument and the command; the reason is the decoder's.
        for argumentos, nome in (({"autostart": "true"}, "autostart"), ({"autostart": True, "terminal": 5}, "terminal")):
            with self.subTest(argumentos=argumentos):
                resultado = programa.invocar("pdv_aberto", argumentos)
                self.assertEqual(resultado[0], "erro")
                self.assertTrue(resultado[1].startswith(f"invalid args `{nome}` for command `pdv_aberto`: "), resultado)
        # None of the refused calls ran: nothing remembered, no profile switch, still on the PDV web.
        self.assertFalse(pastas.lembrado.exists())
        self.assertFalse(self.tela.maximizada(programa.janela()))
        self.assertFalse(pastas.entrada_autostart.exists())

    def test_pdv_aberto_grava_o_lembrado_e_aplica_o_autostart(self):
        _, pastas, programa = self.abrir_no_pdv()
        nomes = {"restaurante": 'Cantina "Zé"', "terminal": "Caixa 1"}
        self.assertEqual(programa.invocar("pdv_aberto", {"autostart": True, **nomes}), ("ok", None))
        self.assertEqual(pastas.lembrado.read_bytes(),
                         '{"maximizado":true,"restaurante":"Cantina \\"Zé\\"","terminal":"Caixa 1"}'.encode())
        arquivos = [p.name for p in pastas.lembrado.parent.iterdir() if p.is_file()]
        self.assertEqual(arquivos, ["lembrado.json"], "sobrou arquivo temporário")
        self.assert_entrada_autostart(pastas.entrada_autostart)
        self.assertEqual(programa.invocar("autostart_ligado"), ("ok", True))

        # Names left out are stored as null; autostart off deletes the entry.
        self.assertEqual(programa.invocar("pdv_aberto", {"autostart": False}), ("ok", None))
        self.assertEqual(pastas.lembrado.read_bytes(), b'{"maximizado":true,"restaurante":null,"terminal":null}')
        self.assertFalse(pastas.entrada_autostart.exists())
        self.assertEqual(programa.invocar("autostart_ligado"), ("ok", False))

        # Turning off what is already off is what pdv_aberto asked for; definir_autostart keeps the
        # system's text for it.
        self.assertEqual(programa.invocar("pdv_aberto", {"autostart": False, "restaurante": "Outra",
                                                          "terminal": None}), ("ok", None))
        self.assertEqual(pastas.lembrado.read_bytes(), b'{"maximizado":true,"restaurante":"Outra","terminal":null}')
        self.assertFalse(pastas.entrada_autostart.exists())
        sem_entrada = ("erro", "No such file or directory (os error 2)", "string")
        self.assertEqual(programa.invocar("definir_autostart", {"ligado": False}), sem_entrada)
        self.assertEqual(programa.invocar("definir_autostart", {"ligado": True}), ("ok", None))
        self.assert_entrada_autostart(pastas.entrada_autostart)

    def assert_entrada_autostart(self, entrada):
        self.assertTrue(entrada.is_file(), entrada)
        validacao = subprocess.run(["desktop-file-validate", str(entrada)], capture_output=True, text=True)
        self.assertEqual(validacao.returncode, 0, validacao.stdout + validacao.stderr)
        linhas = entrada.read_text(encoding="utf-8").splitlines()
        execs = [linha[len("Exec="):] for linha in linhas if linha.startswith("Exec=")]
        self.assertEqual(len(execs), 1, linhas)
        self.assertIn(execs[0].strip('"'), {str(executavel()), os.path.realpath(executavel())})

    def test_quadro_de_outra_origem_e_recusado_em_todos_os_comandos(self):
        todos = todos_os_comandos(self)
        outro = self.servidor({"/quadro": quadro(com_argumentos(todos)), "/resultado": Resposta(204)})
        origem_quadro = outro.origem("localhost")
        # A frame of the PDV web's own origin beside it: the refusal follows the frame's origin.
        proprio = {"app_info": {}, "lembrado": {}}
        pdv, pastas, programa = self.abrir_no_pdv(
            f'<iframe src="{origem_quadro}/quadro"></iframe><iframe src="/quadro"></iframe>',
            {"/quadro": quadro(proprio), "/resultado": Resposta(204)})
        pedido = outro.esperar_pedido("/resultado", "POST", tempo=30)
        self.assertEqual(pedido.cabecalhos.get("Origin"), origem_quadro)
        esperado = {nome: {"ok": False, "tipo": "string", "erro": f"Command {nome} not allowed by ACL"}
                    for nome in todos}
        self.assertEqual(json.loads(pedido.corpo), esperado)
        do_proprio = json.loads(pdv.esperar_pedido("/resultado", "POST", tempo=30).corpo)
        self.assertEqual(do_proprio, {"app_info": {"ok": True, "valor": info(do_pdv(self))},
                                      "lembrado": {"ok": False, "tipo": "string",
                                                   "erro": "Command lembrado not allowed by ACL"}})
        # The page around the frames keeps its own rights, and none of the frame's calls ran.
        self.assertEqual(programa.invocar("autostart_ligado"), ("ok", False))
        self.assertEqual(programa.endereco(), pdv.origem() + "/computador")
        self.assertFalse(pastas.lembrado.exists())
        self.assertFalse(pastas.entrada_autostart.exists())
        self.assertFalse(self.tela.maximizada(programa.janela()))

    def test_quadro_isolado_do_proprio_pdv_e_recusado(self):
        # sandbox without allow-same-origin: the PDV web's own page, but with an opaque origin.
        comandos = com_argumentos(("app_info", "pdv_aberto", "autostart_ligado"))
        pdv, pastas, programa = self.abrir_no_pdv(
            '<iframe sandbox="allow-scripts" src="/isolado"></iframe>',
            {"/isolado": quadro(comandos), "/resultado": Resposta(204)})
        pedido = pdv.esperar_pedido("/resultado", "POST", tempo=30)
        self.assertEqual(pedido.cabecalhos.get("Origin"), "null")
        esperado = {nome: {"ok": False, "tipo": "string", "erro": f"Command {nome} not allowed by ACL"}
                    for nome in comandos}
        self.assertEqual(json.loads(pedido.corpo), esperado)
        self.assertFalse(pastas.lembrado.exists())

    def test_navegar_ou_fazer_get_na_ponte_nao_executa_comando(self):
        pdv, pastas, programa = self.abrir_no_pdv()
        alvo = json.dumps(endereco_da_ponte() + "pdv_aberto")
        casos = {
            "GET": f"try {{ await fetch({alvo}); }} catch (e) {{}} return null",
            "navegação": f"setTimeout(() => {{ location.href = {alvo}; }}, 0); return null",
            "formulário": FORMULARIO % alvo,
        }
        for nome, script in casos.items():
            with self.subTest(caso=nome):
                recusas = programa.stderr().count("the window did not open zozoza-ponte:")
                programa.sonda(script)
                # The fetch settled, or the whole window's navigation failed, which leaves it where it was.
                if nome != "GET":
                    esperar(lambda: programa.stderr().count("the window did not open zozoza-ponte:") > recusas, 10,
                            descricao="a navegação à ponte falhar")
                self.assertFalse(pastas.lembrado.exists(), "um pedido que não é chamada executou pdv_aberto")
                self.assertEqual(programa.endereco(), pdv.origem() + "/computador")

    def test_pagina_inicial_embutida_pelo_pdv_nao_carrega_nem_recarrega_a_janela(self):
        # Framed, the start page would run with its own origin and call abrir_pdv, which reloads the
        # window, which frames it again: a loop that loses the sale in progress.
        sondagem = """<img id="logo" src="zozoza://app/logo.svg">
<script>
window.resultadoFetch = fetch('zozoza://app/index.html').then(() => 'lido', () => 'recusado');
</script>"""
        pdv, pastas, programa = self.abrir_no_pdv(
            '<iframe id="q" src="zozoza://app/index.html"></iframe>' + sondagem)
        antes = len(pdv.pedidos_de("/computador"))  # the start page's probe, then the window's load
        time.sleep(6)
        self.assertEqual(len(pdv.pedidos_de("/computador")), antes, "a janela recarregou o PDV")
        self.assertEqual(programa.endereco(), pdv.origem() + "/computador")
        estado = programa.sonda("""
return {imagem: document.getElementById('logo').naturalWidth, fetch: await window.resultadoFetch};""")
        self.assertEqual(estado, {"imagem": 0, "fetch": "recusado"})
        # A navigation of the whole window to the start page is refused too.
        programa.sonda("setTimeout(() => { location.href = 'zozoza://app/index.html'; }, 0); return null")
        time.sleep(3)
        self.assertNotEqual(programa.endereco(), "zozoza://app/index.html")
        self.assertEqual(len(pdv.pedidos_de("/computador")), antes)
        self.assertFalse(pastas.lembrado.exists())

    def test_corpo_acima_de_1_mib_e_recusado(self):
        # That a refused call's body is never read is the command table's own rule, tested there; here the
        # bridge's size limit, as the engine delivers a real body.
        _, pastas, programa = self.abrir_no_pdv()
        ponte = json.dumps(endereco_da_ponte())
        enviar = """const corpo = '"' + 'x'.repeat(%d) + '"';
const r = await fetch(%s + 'definir_autostart', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                  body: corpo});
return [r.status, await r.json()];"""
        acima = programa.sonda(enviar % ((1 << 20) + 1, ponte), 60)
        self.assertEqual(acima, [400, "invalid args for command `definir_autostart`: "
                                      "the request body is larger than 1 MiB"])
        self.assertFalse(pastas.entrada_autostart.exists())
        self.assertEqual(programa.invocar("app_info")[0], "ok")

    def test_outras_origens_no_topo_nao_chamam_nada(self):
        pdv, pastas, programa = self.abrir_no_pdv()
        outra_porta = self.servidor({"/pagina": pagina_pdv()})
        sem_tls = self.servidor({"/computador": pagina_pdv()}, tls=False)
        enderecos = [
            f"https://localhost:{pdv.porta}/computador",   # same port and certificate, another host name
            outra_porta.origem() + "/pagina",               # the PDV host on another port
            sem_tls.origem() + "/computador",               # the PDV host over plain HTTP
        ]
        for endereco in enderecos:
            with self.subTest(endereco=endereco):
                # Navigates after answering: a script caught by its own navigation never settles.
                programa.sonda(f"setTimeout(() => {{ location.href = {json.dumps(endereco)}; }}, 0); return null")
                self.esperar_pagina(programa, endereco)
                for comando in ("app_info", "pdv_aberto", "autostart_ligado"):
                    self.assertEqual(programa.invocar(comando, ARGUMENTOS.get(comando, {})), acl(comando))
        self.assertFalse(pastas.lembrado.exists())
        self.assertFalse(pastas.entrada_autostart.exists())


class TestPaginaInicial(CasoE2E):
    def test_pagina_inicial_chama_lembrado(self):
        programa = self.iniciar(self.configuracao(self.porta_muda().origem()))
        self.esperar_pagina_inicial(programa)
        lembrado = programa.sonda("return JSON.stringify(await window.zozoza.invocar('lembrado', {}))")
        self.assertEqual(lembrado, '{"maximizado":false,"restaurante":null,"terminal":null}')
        lista_da_pagina_inicial(self, programa)


if __name__ == "__main__":
    unittest.main()
