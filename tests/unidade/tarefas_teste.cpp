// The worker pool: tasks run off the caller's thread and at the same time, draining finishes the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "main/tarefas.hpp"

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

}  // namespace
}  // namespace zozoza
