// The worker pool: tasks run off the caller's thread and at the same time, draining finishes the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

#include "nucleo/tarefas.hpp"

namespace zozoza {
namespace {

static_assert(!std::is_copy_constructible_v<UmaVez<void(int)>>, "a completion is never copied");
static_assert(!std::is_invocable_v<UmaVez<void(int)>&, int>, "only an rvalue is called");

TEST(UmaVez, AChamadaEsvaziaELiberaOQueGuardaAntesDeVoltar) {
    auto guardado = std::make_shared<int>(0);
    int recebido = 0;
    UmaVez<void(int)> pronto([g = guardado, &recebido](int v) { recebido = v + *g; });
    auto movido = std::move(pronto);
    EXPECT_FALSE(pronto) << "moved from: empty";
    std::move(movido)(7);
    EXPECT_EQ(recebido, 7);
    EXPECT_FALSE(movido);
    EXPECT_EQ(guardado.use_count(), 1) << "what it held went with the call";
    EXPECT_THROW(std::move(movido)(8), std::bad_function_call);
    EXPECT_EQ(recebido, 7);
}

TEST(Tarefas, ExecutaAoMesmoTempoEDrenarTerminaAFila) {
    std::atomic<int> feitas{0};
    Tarefas tarefas(4);
    // Two tasks wait for each other: they can only both finish if they run at once.
    std::promise<void> a, b;
    auto fa = a.get_future(), fb = b.get_future();
    ASSERT_TRUE(tarefas.enviar([&] {
        a.set_value();
        fb.wait();
        ++feitas;
    }));
    ASSERT_TRUE(tarefas.enviar([&] {
        b.set_value();
        fa.wait();
        ++feitas;
    }));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(tarefas.enviar([&] { ++feitas; }));
    tarefas.drenar();
    EXPECT_EQ(feitas.load(), 22);
    bool destruida = false;
    struct Sinal {
        bool* d;
        ~Sinal() { *d = true; }
    };
    auto sinal = std::shared_ptr<Sinal>(new Sinal{&destruida});
    EXPECT_FALSE(tarefas.enviar([s = std::move(sinal)] {}));
    EXPECT_TRUE(destruida) << "a refused task is destroyed, so whatever it carries settles";
    EXPECT_EQ(feitas.load(), 22);
}

// Every stop of a thread (the checks' sleep, a held serial write, the exit) rests on this: a stop request
// wakes a stop-aware wait, also when the waiter wakes while the request is still running its callback.
// Round after round so that the two meet; a waiter left asleep cannot be joined, so it ends the program.
TEST(PedidoDeParada, SempreAcordaQuemEspera) {
    constexpr int RODADAS = 20000;
    std::mutex trava;  // the wait's; a waiter left asleep may hold it, so the report uses its own
    std::condition_variable_any espera;
    std::condition_variable comecou;
    std::stop_source fonte;
    int rodada = -1;
    std::mutex trava_relato;
    std::condition_variable acordou;
    int acordadas = 0;
    std::thread quem_espera([&] {
        for (int i = 0; i < RODADAS; ++i) {
            {
                std::unique_lock t(trava);
                comecou.wait(t, [&] { return rodada == i; });
                espera.wait(t, fonte.get_token(), [] { return false; });
            }
            std::lock_guard t(trava_relato);
            acordadas = i + 1;
            acordou.notify_all();
        }
    });
    for (int i = 0; i < RODADAS; ++i) {
        std::stop_source esta;
        {
            std::lock_guard t(trava);
            fonte = esta;
            rodada = i;
        }
        comecou.notify_all();
        esta.request_stop();
        std::unique_lock t(trava_relato);
        if (!acordou.wait_for(t, std::chrono::seconds(20), [&] { return acordadas == i + 1; })) {
            std::fprintf(stderr, "a stop request left its waiter asleep in round %d\n", i);
            std::abort();
        }
    }
    quem_espera.join();
}

}  // namespace
}  // namespace zozoza
