#!/usr/bin/env python3
"""A launcher as a desktop's would be, for the tests: a GTK window on Wayland that, at each key it gets,
asks the compositor for an activation token the way launchers do for the program they start, and prints
"token <token>". Prints "pronto" once shown. Run with an interpreter that has PyGObject (python3-gi)."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402


def ao_teclar(*_):
    contexto = Gdk.Display.get_default().get_app_launch_context()
    programa = Gio.AppInfo.create_from_commandline("zozoza-pdv", "Zozoza PDV",
                                                   Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
    print("token", contexto.get_startup_notify_id(programa, []), flush=True)
    return True


def main():
    janela = Gtk.Window(title="Lançador de teste")
    janela.set_default_size(300, 200)
    janela.connect("key-press-event", ao_teclar)
    janela.connect("destroy", Gtk.main_quit)
    janela.connect("map-event", lambda *_: print("pronto", flush=True))
    janela.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
