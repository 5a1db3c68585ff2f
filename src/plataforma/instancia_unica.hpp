// One running instance per user session, named after the application identifier.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plataforma/mensagem_instancia.hpp"

namespace zozoza::plataforma {

enum class Instancia { primeira, encaminhada };

// Claims the instance lock. The first instance keeps it for the life of the process and gets
// `ao_receber` each time a later start forwards its arguments, working folder and the activation its
// launcher gave it (from XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID). A later start hands over and
// returns `encaminhada`; the caller then exits with 0.
// `ao_receber` may run on any thread (the channel's own thread on Windows, the GLib main loop on Linux)
// and as soon as this returns, before the caller has a window: it posts what it does to the event loop.
Instancia reivindicar_instancia(
    const std::string& identificador, const std::vector<std::string>& argumentos,
    std::function<void(MensagemInstancia mensagem)> ao_receber);

// Gives up the lock (the channel stays until the process ends), so a start from now on runs as the
// first instance. Callable from any thread; does nothing when this process holds no lock.
void liberar_instancia();

// Takes the lock back after `liberar_instancia` (an installer that did not start). False when a start
// made in between holds it now; true when this process holds no lock at all.
bool retomar_instancia();

}  // namespace zozoza::plataforma
