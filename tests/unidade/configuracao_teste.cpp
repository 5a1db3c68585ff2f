// Settings: baked values and their override from a development settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apoio_portavel.hpp"
#include "main/configuracao.hpp"

namespace zozoza {
namespace {

Configuracao base() {
    Configuracao c;
    c.origem_pdv = "https://pdv.example";
    c.painel = "https://painel.example";
    c.email_suporte = "s@example";
    c.host_atualizacao = "up.example";
    c.chave_publica = "RWQ";
    c.sondas_internet = {"https://a.example/1", "https://b.example/2"};
    return c;
}

TEST(Configuracao, ChavesAusentesMantemOValorEmbutido) {
    auto c = aplicar_configuracao_teste(base(), R"({"origem_pdv":"https://127.0.0.1:47001"})");
    ASSERT_TRUE(c) << c.erro();
    EXPECT_EQ(c->origem_pdv, "https://127.0.0.1:47001");
    EXPECT_EQ(c->endereco_pdv(), "https://127.0.0.1:47001/computador");
    EXPECT_EQ(c->painel, "https://painel.example");
    EXPECT_EQ(c->sondas_internet, base().sondas_internet);
    EXPECT_FALSE(c->certificados);
}

TEST(Configuracao, TodasAsChaves) {
    auto c = aplicar_configuracao_teste(base(), R"({"origem_pdv":"https://o","painel":"https://p",
        "email_suporte":"e@x","host_atualizacao":"127.0.0.1:47003","chave_publica":"K",
        "sondas_internet":["https://s1","https://s2"],"certificados":"/tmp/c.pem"})");
    ASSERT_TRUE(c) << c.erro();
    EXPECT_EQ(c->host_atualizacao, "127.0.0.1:47003");
    EXPECT_EQ(c->chave_publica, "K");
    EXPECT_EQ(c->sondas_internet, (std::vector<std::string>{"https://s1", "https://s2"}));
    EXPECT_EQ(c->certificados, std::filesystem::path("/tmp/c.pem"));
}

TEST(Configuracao, ArquivoMalformadoDizOQue) {
    struct Caso {
        const char* json;
        const char* trecho;
    } casos[] = {
        {"{", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"origem_pdv":5})", "\"origem_pdv\" must be a string"},
        {R"({"sondas_internet":["https://s1"]})", "\"sondas_internet\""},
        {R"({"sondas_internet":"https://s1"})", "\"sondas_internet\""},
        {R"({"origem":"https://x"})", "unknown key \"origem\""},
    };
    for (const auto& c : casos) {
        auto r = aplicar_configuracao_teste(base(), c.json);
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.erro().find(c.trecho), std::string::npos) << r.erro();
    }
}

TEST(Configuracao, LidaDoAmbiente) {
    // Outside the ANSI code page: on Windows both the variable and the path must go through UTF-16.
    auto pasta = teste::criar_pasta_temporaria("configuração ☕");
    auto arquivo = pasta / "config.json";
    std::ofstream(arquivo) << R"({"origem_pdv":"https://127.0.0.1:9","certificados":"cert.pem"})";
    teste::definir_ambiente("ZOZOZA_CONFIG_TESTE", texto_utf8(arquivo));
    auto c = carregar_configuracao();
    ASSERT_TRUE(c) << c.erro();
    EXPECT_EQ(c->origem_pdv, "https://127.0.0.1:9");
    EXPECT_EQ(c->certificados, pasta / "cert.pem");

    std::ofstream(arquivo) << "{oops";
    auto ruim = carregar_configuracao();
    ASSERT_FALSE(ruim);
    EXPECT_NE(ruim.erro().find(texto_utf8(arquivo)), std::string::npos) << ruim.erro();

    teste::definir_ambiente("ZOZOZA_CONFIG_TESTE", texto_utf8(pasta / "nao-existe.json"));
    EXPECT_FALSE(carregar_configuracao());
    teste::definir_ambiente("ZOZOZA_CONFIG_TESTE", std::nullopt);
    auto embutida = carregar_configuracao();
    ASSERT_TRUE(embutida);
    EXPECT_EQ(embutida->origem_pdv, configuracao_embutida().origem_pdv);
    std::filesystem::remove_all(pasta);
}

}  // namespace
}  // namespace zozoza
