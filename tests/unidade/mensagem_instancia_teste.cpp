// The hand-over message between two starts: what a later start writes, and what a first instance of
// this or an earlier version reads from it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plataforma/mensagem_instancia.hpp"

namespace zozoza::plataforma {
namespace {

TEST(MensagemInstancia, IdaEVoltaComEsemAtivacao) {
    const MensagemInstancia casos[] = {
        {{"zozoza-pdv", "com espaço"}, "/home/caixa", {"sway-token-7", "painel-12_TIME3456"}},
        {{"zozoza-pdv"}, "/", {"só-token", ""}},
        {{"zozoza-pdv"}, "/", {"", "so-id_TIME1"}},
        {{}, "", {}},
    };
    for (const auto& caso : casos) {
        const auto texto = montar_mensagem_instancia(caso);
        SCOPED_TRACE(texto);
        EXPECT_EQ(texto.find('\n'), std::string::npos);
        auto lida = ler_mensagem_instancia(texto);
        ASSERT_TRUE(lida);
        EXPECT_EQ(lida->argumentos, caso.argumentos);
        EXPECT_EQ(lida->pasta, caso.pasta);
        EXPECT_EQ(lida->ativacao.token, caso.ativacao.token);
        EXPECT_EQ(lida->ativacao.id_inicio, caso.ativacao.id_inicio);
    }
}

// A running instance of an earlier version reads the two members it knows, and only checks that they
// are there: the activation must come as members of their own, never inside those two.
TEST(MensagemInstancia, InstanciaAnteriorLeOQueConhece) {
    const auto texto = montar_mensagem_instancia({{"zozoza-pdv", "x"}, "/tmp", {"tok", "id_TIME9"}});
    const auto json = nlohmann::json::parse(texto);
    EXPECT_EQ(json["argumentos"], nlohmann::json::array({"zozoza-pdv", "x"}));
    EXPECT_EQ(json["pasta"], "/tmp");
    EXPECT_EQ(json["tokenAtivacao"], "tok");
    EXPECT_EQ(json["idInicio"], "id_TIME9");
    // Without an activation the text is exactly what an earlier version sent.
    EXPECT_EQ(montar_mensagem_instancia({{"zozoza-pdv"}, "/tmp", {}}), R"({"argumentos":["zozoza-pdv"],"pasta":"/tmp"})");
}

TEST(MensagemInstancia, MensagemDeUmInicioAnteriorNaoTemAtivacao) {
    auto lida = ler_mensagem_instancia(R"({"argumentos":["zozoza-pdv"],"pasta":"/tmp"})");
    ASSERT_TRUE(lida);
    EXPECT_EQ(lida->argumentos, std::vector<std::string>{"zozoza-pdv"});
    EXPECT_TRUE(lida->ativacao.token.empty());
    EXPECT_TRUE(lida->ativacao.id_inicio.empty());
}

TEST(MensagemInstancia, AtivacaoDeOutroTipoContaComoAusente) {
    auto lida = ler_mensagem_instancia(R"({"argumentos":[],"pasta":"/","tokenAtivacao":7,"idInicio":null})");
    ASSERT_TRUE(lida);
    EXPECT_TRUE(lida->ativacao.token.empty());
    EXPECT_TRUE(lida->ativacao.id_inicio.empty());
}

TEST(MensagemInstancia, TextoQueNaoEMensagem) {
    const char* casos[] = {
        "",
        "ok",
        "[]",
        R"({"argumentos":[]})",
        R"({"pasta":"/"})",
        R"({"argumentos":"zozoza-pdv","pasta":"/"})",
        R"({"argumentos":[1],"pasta":"/"})",
        R"({"argumentos":[],"pasta":"/")",
    };
    for (const char* caso : casos) EXPECT_FALSE(ler_mensagem_instancia(caso)) << caso;
}

}  // namespace
}  // namespace zozoza::plataforma
