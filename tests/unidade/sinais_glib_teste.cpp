// The signals that end the program, for real: held for the GLib loop and told by name while watched, an
// inherited "ignore" respected, their default effect back afterwards.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "plataforma/sinais.hpp"

namespace zozoza::plataforma {
namespace {

using Efeito = void (*)(int);

Efeito disposicao(int sinal) {
    struct sigaction atual {};
    sigaction(sinal, nullptr, &atual);
    return atual.sa_handler;
}

// Runs the loop until `n` signals have arrived; a limit that only a fault reaches ends it.
void esperar_recebidos(const std::vector<std::string>& recebidos, std::size_t n) {
    bool esgotado = false;
    auto esgotar = [](gpointer e) -> gboolean {
        *static_cast<bool*>(e) = true;
        return G_SOURCE_REMOVE;
    };
    const guint limite = g_timeout_add_seconds(30, esgotar, &esgotado);
    while (recebidos.size() < n && !esgotado) g_main_context_iteration(nullptr, TRUE);
    if (!esgotado) g_source_remove(limite);
}

TEST(SinaisGlib, CadaUmChegaAoLacoPeloNomeOIgnoradoFicaIgnoradoEDepoisVoltaOPadrao) {
    // Whatever the test runner was started with: SIGHUP as nohup leaves it, the other two at their default.
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    std::vector<std::string> recebidos;
    {
        auto recepcao = receber_sinais_de_fim([&](const char* nome) { recebidos.emplace_back(nome); });
        // Each one is held: this process goes on, and the loop is told.
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_EQ(raise(SIGTERM), 0);
        esperar_recebidos(recebidos, 1);
        ASSERT_EQ(raise(SIGINT), 0);
        esperar_recebidos(recebidos, 2);
        EXPECT_EQ(recebidos, (std::vector<std::string>{"SIGTERM", "SIGINT"}))
            << "SIGHUP was ignored: it stays so";
    }
    EXPECT_EQ(disposicao(SIGTERM), SIG_DFL);
    EXPECT_EQ(disposicao(SIGINT), SIG_DFL);
    EXPECT_EQ(disposicao(SIGHUP), SIG_IGN);
    signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace zozoza::plataforma
