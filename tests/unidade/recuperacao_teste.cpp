// Recovery from a dead web content process: back to the start page, at most three times in five minutes.
#include <gtest/gtest.h>

#include <thread>

#include "falsos.hpp"
#include "nucleo/janela/janela_principal.hpp"
#include "nucleo/janela/recuperacao.hpp"

namespace zozoza {
namespace {

using namespace teste;
using namespace std::chrono_literals;

TEST(HistoricoRecuperacoes, TresEmQualquerCincoMinutos) {
    HistoricoRecuperacoes h;
    const Relogio::time_point t0{};
    struct Passo {
        std::chrono::seconds quando;
        bool permitida;
    };
    const Passo passos[] = {
        {0s, true},    {10s, true},  {20s, true},  {30s, false},
        {299s, false},  // the first is still inside the period
        {300s, true},   // it left: one slot
        {305s, false}, {310s, true}, {320s, true}, {321s, false},
    };
    for (const auto& p : passos)
        EXPECT_EQ(h.permitir(t0 + p.quando), p.permitida) << p.quando.count() << " s";
    EXPECT_EQ(h.proxima_vaga(), t0 + 300s + 300s);
}

class Recuperar : public ::testing::Test {
protected:
    void SetUp() override {
        config.origem_pdv = "https://pdv.zozoza.com.br";
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        contexto->recuperacao->agora = [this] { return agora; };
        shell.janela_main.emplace();
    }
    void morrer() { processo_web_terminou(*contexto, "main"); }
    std::vector<std::string>& pedidos() { return shell.janela_main->pedidos; }

    ShellFalso shell;
    AutostartFalso autostart;
    Configuracao config;  // the context refers to it
    std::optional<Contexto> contexto;
    Relogio::time_point agora{};
};

TEST_F(Recuperar, VoltaAPaginaInicialEPassaDoLimiteSegura) {
    for (int i = 0; i < 3; ++i) {
        morrer();
        agora += 20s;
        EXPECT_TRUE(abrir_pdv(*contexto).ok());
    }
    EXPECT_EQ(pedidos(),
              (std::vector<std::string>{
                  "navegar zozoza://app/index.html", "navegar https://pdv.zozoza.com.br/computador",
                  "navegar zozoza://app/index.html", "navegar https://pdv.zozoza.com.br/computador",
                  "navegar zozoza://app/index.html", "navegar https://pdv.zozoza.com.br/computador"}));
    pedidos().clear();
    morrer();  // the fourth, 60 s after the first
    EXPECT_EQ(pedidos(), std::vector<std::string>{"navegar zozoza://app/index.html"});
    EXPECT_TRUE(pdv_em_espera(*contexto));
    EXPECT_TRUE(abrir_pdv(*contexto).ok()) << "answered as done, or the start page would go there itself";
    morrer();  // dies again on the start page: shown again, one timer only
    EXPECT_EQ(pedidos(), (std::vector<std::string>{"navegar zozoza://app/index.html",
                                                   "navegar zozoza://app/index.html"}));
    ASSERT_EQ(shell.adiadas.size(), 1u);
    EXPECT_EQ(shell.adiadas[0].first, 240s) << "until the first recovery leaves its five minutes";

    agora += 240s;
    std::move(shell.adiadas[0].second)();
    EXPECT_FALSE(pdv_em_espera(*contexto));
    EXPECT_EQ(pedidos().back(), "navegar zozoza://app/index.html") << "a fresh start page moves on by itself";
    pedidos().clear();
    EXPECT_TRUE(abrir_pdv(*contexto).ok());
    EXPECT_EQ(pedidos(), std::vector<std::string>{"navegar https://pdv.zozoza.com.br/computador"});
}

TEST_F(Recuperar, RecarregarLiberaAEsperaEOTimerAntigoNaoFazNada) {
    for (int i = 0; i < 4; ++i) morrer();
    ASSERT_TRUE(pdv_em_espera(*contexto));
    liberar_espera(*contexto);
    EXPECT_FALSE(pdv_em_espera(*contexto));
    pedidos().clear();
    std::move(shell.adiadas.at(0).second)();
    EXPECT_TRUE(pedidos().empty());
}

// The hold's timer may come five minutes later, when the program has ended: it must not reach the
// context it was set for.
TEST_F(Recuperar, TimerQueVenceDepoisDoContextoNaoRoda) {
    for (int i = 0; i < 4; ++i) morrer();
    ASSERT_EQ(shell.adiadas.size(), 1u);
    pedidos().clear();
    contexto.reset();
    agora += 300s;
    std::move(shell.adiadas[0].second)();
    EXPECT_TRUE(pedidos().empty()) << "dropped, not run on a context that is gone";
}

TEST_F(Recuperar, PaginaTravadaPorMuitoTempoContaComoUmaMorte) {
    const std::vector<std::string> reinicio{"encerrar processo", "navegar zozoza://app/index.html"};
    for (int i = 0; i < 3; ++i) {
        pagina_sem_resposta(*contexto, "main", plataforma::SemResposta::prolongado);
        agora += 20s;
    }
    EXPECT_FALSE(pdv_em_espera(*contexto));
    morrer();  // a crash after three hangs: the fourth recovery in five minutes
    EXPECT_TRUE(pdv_em_espera(*contexto));
    pedidos().clear();
    pagina_sem_resposta(*contexto, "main", plataforma::SemResposta::prolongado);
    EXPECT_EQ(pedidos(), reinicio) << "held, but a hung page is still ended";
    EXPECT_EQ(shell.adiadas.size(), 1u);
}

TEST_F(Recuperar, PaginaQueNaoAceitaOPedidoReiniciaSemContar) {
    for (int i = 0; i < 5; ++i) pagina_sem_resposta(*contexto, "main", plataforma::SemResposta::pedido);
    EXPECT_EQ(pedidos().size(), 10u);
    EXPECT_EQ(pedidos()[0], "encerrar processo");
    EXPECT_EQ(pedidos()[1], "navegar zozoza://app/index.html");
    EXPECT_FALSE(pdv_em_espera(*contexto)) << "someone asked each time: no limit";
    EXPECT_TRUE(contexto->recuperacao->historico.feitas.empty());
}

#ifndef _WIN32
// A loop-only call from a worker stops a development build at once, naming the call.
TEST_F(Recuperar, ChamadaDeOutraThreadParaOPrograma) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    morrer();  // binds the check to this thread
    EXPECT_DEATH(std::thread([&] { liberar_espera(*contexto); }).join(),
                 "liberar_espera ran outside the event-loop thread");
    EXPECT_DEATH(std::thread([&] { morrer(); }).join(), "processo_web_terminou ran outside");
    liberar_espera(*contexto);  // this thread still may
}
#endif

TEST_F(Recuperar, OutraJanelaOuSemJanela) {
    pagina_sem_resposta(*contexto, "outra", plataforma::SemResposta::prolongado);
    processo_web_terminou(*contexto, "outra");
    EXPECT_TRUE(pedidos().empty());
    shell.janela_main.reset();
    morrer();
}

}  // namespace
}  // namespace zozoza
