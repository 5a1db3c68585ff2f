// The worker pool: tasks run off the caller's thread and at the same time, draining finishes the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "main/tarefas.hpp"

namespace zozoza {
namespace {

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
