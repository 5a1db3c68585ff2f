// Tasks posted to the event loop run only while their owner lives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "falsos.hpp"
#include "nucleo/postador.hpp"

namespace zozoza {
namespace {

using namespace std::chrono_literals;

// A loop that has not had its turn yet: what is posted waits until `rodar`.
struct ShellEmFila : teste::ShellFalso {
    std::vector<UmaVez<void()>> fila;
    void postar(UmaVez<void()> t) override { fila.push_back(std::move(t)); }
    void postar_apos(std::chrono::milliseconds, UmaVez<void()> t) override { fila.push_back(std::move(t)); }
    void rodar() {
        for (auto& t : std::exchange(fila, {})) std::move(t)();
    }
};

TEST(Postador, TarefaQueChegaDepoisDoFimEhDescartada) {
    ShellEmFila shell;
    std::vector<int> feitas;
    {
        Postador postador(shell);
        postador.postar([&] { feitas.push_back(1); });
        shell.rodar();
        EXPECT_EQ(feitas, std::vector<int>{1}) << "while the owner lives, the task runs";

        postador.postar([&] { feitas.push_back(2); });
        postador.postar_apos(300000ms, [&] { feitas.push_back(3); });
        postador.encerrar();
        postador.postar([&] { feitas.push_back(4); });
        shell.rodar();
    }
    EXPECT_EQ(feitas, std::vector<int>{1}) << "waiting before the end or posted after it: none runs";
}

// A task may own what only moves (a reply, a buffer): it runs with it, or is dropped with it unrun.
TEST(Postador, TarefaLevaEstadoQueSoSeMove) {
    ShellEmFila shell;
    std::vector<int> vistos;
    Postador postador(shell);
    auto valor = std::make_unique<int>(7);
    std::weak_ptr<int> observado;
    auto compartilhado = std::make_shared<int>(8);
    observado = compartilhado;
    postador.postar([&vistos, v = std::move(valor)] { vistos.push_back(*v); });
    shell.rodar();
    EXPECT_EQ(vistos, std::vector<int>{7});

    postador.postar(
        [&vistos, v = std::make_unique<int>(9), c = std::move(compartilhado)] { vistos.push_back(*v); });
    postador.encerrar();
    shell.rodar();
    EXPECT_EQ(vistos, std::vector<int>{7}) << "dropped after the end";
    EXPECT_TRUE(observado.expired()) << "a dropped task's state is destroyed, not kept";
}

TEST(Postador, OFimDoDonoBastaEOMovidoLevaAFicha) {
    ShellEmFila shell;
    int feitas = 0;
    std::optional<Postador> dono;
    {
        Postador original(shell);
        dono.emplace(std::move(original));
    }  // the moved-from one ends here
    dono->postar([&] { ++feitas; });
    shell.rodar();
    EXPECT_EQ(feitas, 1) << "the moved-to poster goes on; ending the moved-from one ended nothing";
    dono->postar([&] { ++feitas; });
    dono.reset();
    shell.rodar();
    EXPECT_EQ(feitas, 1) << "its destruction ends it like encerrar";
}

}  // namespace
}  // namespace zozoza
