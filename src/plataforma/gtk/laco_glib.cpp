// Posting work to the GLib event loop from any thread, and the exception guard of the C callbacks.
#include "plataforma/gtk/laco_glib.hpp"

#include <glib.h>

#include <exception>
#include <iostream>

namespace zozoza::plataforma {
namespace {

using Tarefa = UmaVez<void()>;

gboolean executar(gpointer dados) {
    auto& tarefa = *static_cast<Tarefa*>(dados);
    sem_excecoes("a posted task", [&tarefa] { std::move(tarefa)(); });
    return G_SOURCE_REMOVE;
}

void apagar(gpointer dados) { delete static_cast<Tarefa*>(dados); }

}  // namespace

void sem_excecoes(const char* onde, const std::function<void()>& corpo) noexcept {
    try {
        corpo();
    } catch (const std::exception& e) {
        std::cerr << "Zozoza PDV: " << onde << " failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Zozoza PDV: " << onde << " failed with an unknown exception" << std::endl;
    }
}

void postar_no_laco(Tarefa tarefa) {
    // Always queued, never run in place, so tasks run in the order they were posted, whichever
    // thread posts them.
    g_idle_add_full(G_PRIORITY_DEFAULT, executar, new Tarefa(std::move(tarefa)), apagar);
}

void postar_no_laco_apos(std::chrono::milliseconds espera, Tarefa tarefa) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(espera.count()), executar,
                       new Tarefa(std::move(tarefa)), apagar);
}

}  // namespace zozoza::plataforma
