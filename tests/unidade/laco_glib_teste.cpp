// Tasks posted to the GLib loop: run in order, from any thread, and a throwing one does not end the program.
#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "plataforma/gtk/laco_glib.hpp"

namespace zozoza::plataforma {
namespace {

void rodar_pendentes() {
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i)
        g_main_context_iteration(nullptr, FALSE);
}

TEST(LacoGlib, TarefaQueLancaNaoDerrubaAsSeguintes) {
    std::vector<int> feitas;
    std::thread outra([&] {
        postar_no_laco([&] { feitas.push_back(1); });
        postar_no_laco([] { throw std::runtime_error("falhou de propósito"); });
        postar_no_laco([] { throw 42; });
        postar_no_laco([&] { feitas.push_back(2); });
    });
    outra.join();
    testing::internal::CaptureStderr();
    rodar_pendentes();
    const auto erros = testing::internal::GetCapturedStderr();
    EXPECT_EQ(feitas, (std::vector<int>{1, 2}));
    EXPECT_EQ(erros,
              "Zozoza PDV: a posted task failed: falhou de propósito\n"
              "Zozoza PDV: a posted task failed with an unknown exception\n");
}

}  // namespace
}  // namespace zozoza::plataforma
