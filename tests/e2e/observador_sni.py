#!/usr/bin/env python3
"""A StatusNotifierWatcher of the tests' own, on the session bus given by DBUS_SESSION_BUS_ADDRESS.

Takes the watcher's well-known name, says a host is there, and prints one line "item <bus name> <path>"
for every item that registers. It also drives an item for the test, one JSON command per line on its
standard input, each answered with one JSON line: ["prop", bus, path, name] reads an item property,
["layout", bus, menu path] gives the menu's top-level entries, ["evento", bus, menu path, id] clicks one,
["token", bus, path, token] hands the item an activation token as GNOME's AppIndicator extension does
before each menu click.
Run with an interpreter that has PyGObject (Debian's python3-gi)."""

import json
import sys
import time

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

itens = []


def chamada(conexao, remetente, caminho, interface, metodo, parametros, invocacao):
    if metodo == "RegisterStatusNotifierItem":
        servico = parametros.unpack()[0]
        nome, objeto = (remetente, servico) if servico.startswith("/") else (servico, "/StatusNotifierItem")
        itens.append(f"{nome}{objeto}")
        print(f"item {nome} {objeto}", flush=True)
        conexao.emit_signal(None, caminho, interface, "StatusNotifierItemRegistered",
                            GLib.Variant("(s)", (f"{nome}{objeto}",)))
    invocacao.return_value(None)


def propriedade(conexao, remetente, caminho, interface, nome):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", itens),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[nome]


def comando(conexao, pedido):
    def chamar(nome, caminho, interface, metodo, parametros, tipo):
        return conexao.call_sync(nome, caminho, interface, metodo, parametros, GLib.VariantType(tipo),
                                 Gio.DBusCallFlags.NONE, 10000, None).unpack()
    tipo, nome, caminho, *resto = pedido
    if tipo == "prop":
        return chamar(nome, caminho, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", resto[0])), "(v)")[0]
    if tipo == "layout":
        _, (_, _, filhos) = chamar(nome, caminho, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [{"id": ident, **props} for ident, props, _ in filhos]
    if tipo == "token":
        chamar(nome, caminho, "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
               GLib.Variant("(s)", (resto[0],)), "()")
        return None
    if tipo == "evento":
        chamar(nome, caminho, "com.canonical.dbusmenu", "Event",
               GLib.Variant("(isvu)", (resto[0], "clicked", GLib.Variant("i", 0), int(time.time()))), "()")
        return None
    raise ValueError(tipo)


def ao_ler(conexao, fonte, _condicao):
    linha = fonte.readline()
    if not linha:
        return False
    try:
        resposta = {"ok": True, "valor": comando(conexao, json.loads(linha))}
    except Exception as erro:  # noqa: BLE001 - the test reads the text
        resposta = {"ok": False, "erro": str(erro)}
    print(json.dumps(resposta), flush=True)
    return True


def main():
    conexao = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      lambda fonte, condicao: ao_ler(conexao, fonte, condicao))
    no = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    conexao.register_object("/StatusNotifierWatcher", no.interfaces[0], chamada, propriedade, None)
    laco = GLib.MainLoop()

    def obtido(*_):
        print("pronto", flush=True)

    def perdido(*_):
        print("nome perdido", flush=True)
        laco.quit()

    Gio.bus_own_name_on_connection(conexao, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   obtido, perdido)
    laco.run()


if __name__ == "__main__":
    sys.exit(main())
