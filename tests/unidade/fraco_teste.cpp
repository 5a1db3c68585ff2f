// The weak handle a callback holds in place of its owner: it runs while the owner lives, and finds
// nothing once the owner is gone.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/fraco.hpp"
#include "base/uma_vez.hpp"

namespace zozoza {
namespace {

struct Dono {
    std::vector<int> vistos;
    FonteFracos<Dono> fracos{*this};  // last, as an owner declares it
};

// A callback that reaches its owner only through a handle, as the loop's posted tasks do.
UmaVez<void()> lembrete(Fraco<Dono> dono, int valor) {
    return [dono, valor] {
        if (dono) dono->vistos.push_back(valor);
    };
}

TEST(Fraco, ChamadaAntesDoFimDoDonoCorreEDepoisEhDescartada) {
    std::vector<UmaVez<void()>> fila;
    auto dono = std::make_unique<Dono>();
    fila.push_back(lembrete(dono->fracos.fraco(), 1));
    std::move(fila[0])();
    EXPECT_EQ(dono->vistos, std::vector<int>{1});

    Fraco<Dono> guardado = dono->fracos.fraco();
    fila.push_back(lembrete(guardado, 2));
    dono.reset();
    std::move(fila[1])();  // would write into freed memory were it not dropped (the asan build sees it)
    EXPECT_FALSE(guardado);
    EXPECT_EQ(guardado.get(), nullptr);
    EXPECT_FALSE(Fraco<Dono>()) << "a default-made handle is empty";
}

// An owner whose target is built after the callbacks that reach it (the shell's, before the context).
TEST(Fraco, FonteLigadaDepoisEInvalidadaParaSempre) {
    Dono alvo;
    FonteFracos<Dono> fonte;
    const Fraco<Dono> antes = fonte.fraco();
    EXPECT_FALSE(antes) << "unbound: empty";
    fonte.ligar(alvo);
    EXPECT_EQ(antes.get(), &alvo) << "a handle made before the binding sees the target once bound";
    fonte.invalidar();
    EXPECT_FALSE(antes);
    EXPECT_FALSE(fonte.fraco()) << "made after the invalidation: empty too";
    fonte.ligar(alvo);
    EXPECT_FALSE(antes) << "no binding again after an invalidation";
}

TEST(Fraco, FonteMovidaLevaOsFracos) {
    Dono alvo;
    std::optional<FonteFracos<Dono>> destino;
    Fraco<Dono> f;
    {
        FonteFracos<Dono> origem(alvo);
        f = origem.fraco();
        destino.emplace(std::move(origem));
        EXPECT_FALSE(origem.fraco()) << "the moved-from source hands out empty handles";
    }
    EXPECT_EQ(f.get(), &alvo) << "the moved-from source's end empties nothing";
    destino.reset();
    EXPECT_FALSE(f);
}

#ifndef _WIN32
// Read on one thread only: another thread's read stops a development build, naming what it did.
TEST(Fraco, LeituraDeOutraThreadParaOPrograma) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Dono dono;
    const auto f = dono.fracos.fraco();
    EXPECT_TRUE(f);  // binds the check to this thread
    EXPECT_DEATH(std::thread([&] { (void)f.get(); }).join(), "a weak handle's read ran outside");
    std::thread([&] { (void)dono.fracos.fraco(); }).join();  // making one is for any thread
    EXPECT_TRUE(f);
}
#endif

}  // namespace
}  // namespace zozoza
