// Settings: baked values and their override from a development settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apoio_portavel.hpp"
#include "nucleo/terminal/configuracao.hpp"

namespace zozoza {
namespace {

// A Minisign public key: its key line, and the whole .pub file in Base64.
const std::string LINHA_CHAVE = "RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJico";
const std::string ARQUIVO_CHAVE =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDgwNzA2MDUwNDAzMDIwMQpSV1FCQWdNRUJRWUhDQWtLQ3d3TkRn"
    "OFFFUklURkJVV0Z4Z1pHaHNjSFI0ZklDRWlJeVFsSmljbwo=";

Configuracao base() {
    Configuracao c;
    c.origem_pdv = "https://pdv.example";
    c.painel = "https://painel.example";
    c.email_suporte = "s@example";
    c.host_atualizacao = "up.example";
    c.chave_publica = LINHA_CHAVE;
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
        "email_suporte":"e@x","host_atualizacao":"127.0.0.1:47003","chave_publica":")" + ARQUIVO_CHAVE + R"(",
        "sondas_internet":["https://s1","https://s2"],"certificados":"/tmp/c.pem"})");
    ASSERT_TRUE(c) << c.erro();
    EXPECT_EQ(c->host_atualizacao, "127.0.0.1:47003");
    EXPECT_EQ(c->chave_publica, ARQUIVO_CHAVE);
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

// Each setting in the form the program relies on; a wrong one names its key and value.
TEST(Configuracao, ValoresForaDaFormaSaoRecusados) {
    struct Caso {
        const char* chave;
        std::string valor;
        bool aceito;
    };
    const Caso casos[] = {
        {"origem_pdv", "https://pdv.zozoza.com.br", true},
        {"origem_pdv", "https://127.0.0.1:47001", true},
        {"origem_pdv", "https://[::1]:8443", true},
        {"origem_pdv", "http://pdv.zozoza.com.br", false},
        {"origem_pdv", "https://u:p@pdv.zozoza.com.br", false},
        {"origem_pdv", "", false},
        {"origem_pdv", "javascript:alert(1)", false},
        {"origem_pdv", "https://pdv.zozoza.com.br/", false},
        {"origem_pdv", "https://pdv.zozoza.com.br/computador", false},
        {"origem_pdv", "https://pdv.zozoza.com.br?x=1", false},
        {"origem_pdv", "https://pdv.zozoza.com.br#x", false},
        {"origem_pdv", "https://PDV.zozoza.com.br", false},      // would never equal the engine's origin
        {"origem_pdv", "https://pdv.zozoza.com.br:443", false},  // the engine drops the default port
        {"origem_pdv", "https://pdv.zozoza.com.br:0", false},
        {"origem_pdv", "https://pdv.zozoza.com.br:65536", false},
        {"origem_pdv", "https://-pdv.example", false},
        {"painel", "https://painel.zozoza.com.br:8443", true},
        {"painel", "file:///etc/passwd", false},
        {"painel", "https://painel.example/adicionar", false},
        {"sondas_internet", "https://www.google.com/generate_204", true},
        {"sondas_internet", "https://1.1.1.1/cdn-cgi/trace?x=1", true},
        {"sondas_internet", "https://h:8443", true},
        {"sondas_internet", "generate_204", false},
        {"sondas_internet", "http://www.google.com/generate_204", false},
        {"sondas_internet", "https://h/a b", false},
        {"sondas_internet", "https://h/a#b", false},
        {"host_atualizacao", "atualizacoes.zozoza.com.br", true},
        {"host_atualizacao", "127.0.0.1:47003", true},
        {"host_atualizacao", "https://atualizacoes.zozoza.com.br", false},
        {"host_atualizacao", "h/caminho", false},
        {"host_atualizacao", "h:99999", false},
        {"email_suporte", "suporte@zozoza.com.br", true},
        {"email_suporte", "suporte", false},
        {"email_suporte", "a'b@zozoza.com.br", false},  // the help link puts it in a quoted script string
        {"email_suporte", "s@z.com?cc=x@y", false},
        {"chave_publica", LINHA_CHAVE, true},
        {"chave_publica", ARQUIVO_CHAVE, true},
        {"chave_publica", "", true},  // no key: the build never checks for updates
        {"chave_publica", "RWQ", false},
        {"chave_publica", LINHA_CHAVE.substr(0, 52), false},
        {"chave_publica", "untrusted comment: minisign public key 01\n" + LINHA_CHAVE, false},  // not Base64
    };
    for (const auto& c : casos) {
        auto config = base();
        if (std::string(c.chave) == "origem_pdv") config.origem_pdv = c.valor;
        if (std::string(c.chave) == "painel") config.painel = c.valor;
        if (std::string(c.chave) == "sondas_internet") config.sondas_internet[1] = c.valor;
        if (std::string(c.chave) == "host_atualizacao") config.host_atualizacao = c.valor;
        if (std::string(c.chave) == "email_suporte") config.email_suporte = c.valor;
        if (std::string(c.chave) == "chave_publica") config.chave_publica = c.valor;
        auto v = validar_configuracao(config);
        EXPECT_EQ(v.ok(), c.aceito) << c.chave << " = " << c.valor;
        if (!v.ok())
            EXPECT_TRUE(v.erro().starts_with(std::string(c.chave) + " must be ") &&
                        v.erro().ends_with(", not \"" + c.valor + "\""))
                << v.erro();
    }
}

TEST(Configuracao, ArquivoComValorForaDaFormaEhRecusado) {
    auto c = aplicar_configuracao_teste(base(), R"({"origem_pdv":"http://127.0.0.1:47001"})");
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.erro().starts_with("origem_pdv must be an HTTPS origin")) << c.erro();
}

}  // namespace
}  // namespace zozoza
