// Posting work to the GLib event loop from any thread.
#include "plataforma/laco_glib.hpp"

#include <glib.h>

#include <exception>
#include <iostream>

namespace zozoza::plataforma {
namespace {

using Tarefa = std::function<void()>;

gboolean executar(gpointer dados) {
    try {
        (*static_cast<Tarefa*>(dados))();
    } catch (const std::exception& e) {
        std::cerr << "Zozoza PDV: a posted task failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Zozoza PDV: a posted task failed with an unknown exception" << std::endl;
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void postar_no_laco(Tarefa tarefa) {
    // Always queued, never run in place, so tasks run in the order they were posted, whichever
    // thread posts them.
    g_idle_add_full(G_PRIORITY_DEFAULT, executar, new Tarefa(std::move(tarefa)),
                    [](gpointer dados) { delete static_cast<Tarefa*>(dados); });
}

}  // namespace zozoza::plataforma
