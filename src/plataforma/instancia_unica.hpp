// One running instance per user session, named after the application identifier.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zozoza::plataforma {

enum class Instancia { primeira, encaminhada };

// Claims the instance lock. The first instance keeps it for the life of the process and gets
// `ao_receber` each time a later start forwards its arguments and working folder. A later start hands
// over its arguments and returns `encaminhada`; the caller then exits with 0.
// `ao_receber` may run on any thread (the channel's own thread on Windows, the GLib main loop on Linux)
// and as soon as this returns, before the caller has a window: it posts what it does to the event loop.
Instancia reivindicar_instancia(
    const std::string& identificador, const std::vector<std::string>& argumentos,
    std::function<void(std::vector<std::string> argumentos, std::string pasta)> ao_receber);

// Gives up the lock (the channel stays until the process ends), so a start from now on runs as the
// first instance. Callable from any thread; does nothing when this process holds no lock.
void liberar_instancia();

// Takes the lock back after `liberar_instancia` (an installer that did not start). False when a start
// made in between holds it now; true when this process holds no lock at all.
bool retomar_instancia();

}  // namespace zozoza::plataforma
