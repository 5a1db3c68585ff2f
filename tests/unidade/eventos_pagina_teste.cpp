// Which addresses count as the PDV web, and the scripts that carry events into it.
#include <gtest/gtest.h>

#include "falsos.hpp"
#include "nucleo/janela/eventos_pagina.hpp"

namespace zozoza {
namespace {

using namespace teste;

// Checks which window address counts as the PDV page and what reaches that page as an event. The
// table test calls the address rule directly; the fixture tests set the fake window's address,
// dispatch an event and read the scripts the window recorded. No script is run, so the expected
// values are the exact JavaScript texts.
constexpr const char* PDV = "https://pdv.zozoza.com.br";

TEST(PdvCarregado, SoEnderecosSobAOrigemDoPdv) {
    struct Caso {
        std::optional<std::string> endereco;
        bool esperado;
    };
    // The ":8443" and ".evil.example" rows both begin with the whole origin, so a bare prefix
    // match would accept them: a slash has to follow the origin. The upper-case host shows that
    // letter case counts.
    const Caso casos[] = {
        {"https://pdv.zozoza.com.br/computador", true},
        {"https://pdv.zozoza.com.br/", true},
        {"https://pdv.zozoza.com.br/a/b?c=1#d", true},
        {"https://pdv.zozoza.com.br", false},  // not normalised: never what the engine reports
        {"http://pdv.zozoza.com.br/computador", false},
        {"https://pdv.zozoza.com.br:8443/computador", false},
        {"https://pdv.zozoza.com.br.evil.example/computador", false},
        {"https://PDV.zozoza.com.br/computador", false},
        {"zozoza://app/index.html", false},
        {"about:blank", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(pdv_carregado(c.endereco, PDV), c.esperado) << c.endereco.value_or("(ilegível)");
    }
}

class Eventos : public ::testing::Test {
protected:
    void SetUp() override {
        config.origem_pdv = PDV;
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        shell.janela_main.emplace();
    }
    ShellFalso shell;
    AutostartFalso autostart;
    Configuracao config;  // the context refers to it
    // Declared last so that it is destroyed first, before the shell, autostart and configuration
    // it was built over.
    std::optional<Contexto> contexto;
};

TEST_F(Eventos, DespachaNoPdvComDetalheLiteral) {
    shell.janela_main->endereco = "https://pdv.zozoza.com.br/computador";
    despachar_evento(*contexto, std::string(EVENTO_PROGRESSO), "42");
    // The detail is pasted into the script as it stands, so a string has to arrive with its own
    // quotes, while 42 needs none.
    despachar_evento(*contexto, std::string(EVENTO_ATUALIZACAO), "\"0.2.0\"");
    ASSERT_EQ(shell.janela_main->scripts.size(), 2u);
    EXPECT_EQ(shell.janela_main->scripts[0],
              "window.dispatchEvent(new CustomEvent('zozoza-pdv-progresso', { detail: 42 }))");
    EXPECT_EQ(shell.janela_main->scripts[1],
              "window.dispatchEvent(new CustomEvent('zozoza-pdv-atualizacao', { detail: \"0.2.0\" }))");
    EXPECT_TRUE(shell.janela_main->pedidos.empty()) << "an event never brings the window forward";
}

TEST_F(Eventos, DescartaForaDoPdvOuSemJanela) {
    for (const char* fora :
         {"zozoza://app/index.html", "http://pdv.zozoza.com.br/computador", "https://outro.example/"}) {
        shell.janela_main->endereco = fora;
        despachar_evento(*contexto, std::string(EVENTO_PROGRESSO), "1");
    }
    // An address that cannot be read counts as not being the PDV.
    shell.janela_main->endereco.reset();
    despachar_evento(*contexto, std::string(EVENTO_PROGRESSO), "1");
    EXPECT_TRUE(shell.janela_main->scripts.empty());
    shell.janela_main.reset();
    despachar_evento(*contexto, std::string(EVENTO_PROGRESSO), "1");  // no window: nothing, no crash
}

}  // namespace
}  // namespace zozoza
