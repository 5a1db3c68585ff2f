// The command table against fakes of the shell and the autostart facility.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "falsos.hpp"
#include "main/comandos.hpp"
#include "main/janela_principal.hpp"

namespace zozoza {
namespace {

using namespace teste;

namespace fs = std::filesystem;

constexpr const char* PDV = "https://pdv.zozoza.com.br";

class Comandos : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modelo = (fs::temp_directory_path() / "comandos-XXXXXX").string();
        pasta = mkdtemp(modelo.data());
        Configuracao config;
        config.origem_pdv = PDV;
        contexto.emplace(Contexto{shell, autostart, config, pasta / "com.zozoza.pdv" / "lembrado.json"});
        shell.janela_main.emplace();
    }
    void TearDown() override { fs::remove_all(pasta); }

    plataforma::Resposta chamar(const std::string& origem, const std::string& comando,
                                const std::string& args = "{}") {
        std::optional<plataforma::Resposta> r;
        tratar_chamada(*contexto, {origem, "main", comando, args}, [&](plataforma::Resposta x) { r = x; });
        EXPECT_TRUE(r.has_value()) << "main-thread commands answer before returning";
        return r.value_or(plataforma::Resposta{});
    }
    std::string arquivo() {
        std::ifstream f(*contexto->caminho_lembrado, std::ios::binary);
        return f ? std::string{std::istreambuf_iterator<char>(f), {}} : "(ausente)";
    }

    fs::path pasta;
    ShellFalso shell;
    AutostartFalso autostart;
    std::optional<Contexto> contexto;
};

TEST_F(Comandos, AppInfo) {
    auto r = chamar(PDV, "app_info");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, R"({"versao":"0.1.1","sistema":"linux x86_64"})");
}

TEST_F(Comandos, PdvNaoAlcancaComandosDaPaginaInicial) {
    for (const char* c : {"lembrado", "abrir_pdv"}) {
        auto r = chamar(PDV + std::string("/computador"), c);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.json, "\"Command " + std::string(c) + " not allowed by ACL\"");
    }
    EXPECT_TRUE(shell.janela_main->pedidos.empty());
}

TEST_F(Comandos, OrigemEstranhaNaoAlcancaNada) {
    for (const char* origem : {"https://outra.example", "http://pdv.zozoza.com.br", "", "null"}) {
        auto r = chamar(origem, "pdv_aberto", R"({"autostart":true})");
        EXPECT_EQ(r.json, "\"Command pdv_aberto not allowed by ACL\"") << origem;
    }
    EXPECT_EQ(arquivo(), "(ausente)");
    EXPECT_TRUE(autostart.pedidos.empty());
}

TEST_F(Comandos, NomesAindaSemComandoNaoSaoEncontrados) {
    EXPECT_EQ(chamar(PDV, "instalar_atualizacao").json, "\"Command instalar_atualizacao not found\"");
    EXPECT_EQ(chamar("zozoza://app", "serial_portas").json, "\"Command serial_portas not found\"");
    EXPECT_EQ(chamar(PDV, "nao_existe").json, "\"Command nao_existe not allowed by ACL\"");
}

TEST_F(Comandos, LembradoParaPaginaInicial) {
    EXPECT_EQ(chamar("zozoza://app", "lembrado").json,
              R"({"maximizado":false,"restaurante":null,"terminal":null})");
    chamar(PDV, "pdv_aberto", R"({"autostart":false,"restaurante":"Cantina","terminal":"Caixa 1"})");
    EXPECT_EQ(chamar("zozoza://app", "lembrado").json,
              R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
}

TEST_F(Comandos, AbrirPdv) {
    EXPECT_EQ(chamar("zozoza://app", "abrir_pdv").json, "null");
    EXPECT_EQ(shell.janela_main->pedidos,
              std::vector<std::string>{"navegar https://pdv.zozoza.com.br/computador"});
    shell.janela_main.reset();
    auto r = chamar("zozoza://app", "abrir_pdv");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, "\"Janela não encontrada\"");
}

TEST_F(Comandos, PdvAbertoGuardaMaximizaEAplicaAutostart) {
    auto r = chamar(PDV, "pdv_aberto", R"({"autostart":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, "null");
    EXPECT_EQ(arquivo(), R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    EXPECT_EQ(shell.janela_main->pedidos, (std::vector<std::string>{"minimo 1024x640", "maximizar"}));
    EXPECT_EQ(autostart.pedidos, std::vector<bool>{true});
}

TEST_F(Comandos, PdvAbertoSemNomes) {
    EXPECT_TRUE(chamar(PDV, "pdv_aberto", R"({"autostart":false,"terminal":null})").ok);
    EXPECT_EQ(arquivo(), R"({"maximizado":true,"restaurante":null,"terminal":null})");
}

TEST_F(Comandos, PdvAbertoComFalhaDoAutostartGuardaMesmoAssim) {
    autostart.falha = "No such file or directory (os error 2)";
    auto r = chamar(PDV, "pdv_aberto", R"({"autostart":false,"restaurante":"Cantina"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, "\"No such file or directory (os error 2)\"");
    EXPECT_EQ(arquivo(), R"({"maximizado":true,"restaurante":"Cantina","terminal":null})");
    EXPECT_EQ(shell.janela_main->pedidos.back(), "maximizar");
}

TEST_F(Comandos, PdvAbertoComArgumentosRuinsNaoFazNada) {
    struct Caso {
        const char* args;
        const char* erro;
    } casos[] = {
        {R"({"restaurante":"Cantina"})",
         "invalid args `autostart` for command `pdv_aberto`: command pdv_aberto missing required key "
         "autostart"},
        {R"({"autostart":"true"})", "invalid args `autostart` for command `pdv_aberto`: "},
        {R"({"autostart":true,"restaurante":7})", "invalid args `restaurante` for command `pdv_aberto`: "},
        {R"({"autostart":true,"terminal":["x"]})", "invalid args `terminal` for command `pdv_aberto`: "},
        {R"({"autostart":)", "invalid args for command `pdv_aberto`: "},
    };
    for (const auto& c : casos) {
        auto r = chamar(PDV, "pdv_aberto", c.args);
        EXPECT_FALSE(r.ok) << c.args;
        EXPECT_TRUE(r.json.starts_with("\"" + std::string(c.erro))) << r.json;
    }
    EXPECT_EQ(arquivo(), "(ausente)");
    EXPECT_TRUE(shell.janela_main->pedidos.empty());
    EXPECT_TRUE(autostart.pedidos.empty());
}

TEST_F(Comandos, Autostart) {
    EXPECT_EQ(chamar(PDV, "autostart_ligado").json, "false");
    EXPECT_EQ(chamar(PDV, "definir_autostart", R"({"ligado":true})").json, "null");
    EXPECT_EQ(chamar(PDV, "autostart_ligado").json, "true");
    EXPECT_TRUE(chamar(PDV, "definir_autostart", R"({"ligado":"true"})")
                    .json.starts_with("\"invalid args `ligado` for command `definir_autostart`: "));
    EXPECT_TRUE(chamar(PDV, "definir_autostart", "{}").json.find("missing required key ligado") !=
                std::string::npos);
    EXPECT_EQ(autostart.pedidos, std::vector<bool>{true});
    autostart.registrado.reset();
    EXPECT_EQ(chamar(PDV, "autostart_ligado").json, "false");
    autostart.falha = "sem permissão";
    EXPECT_EQ(chamar(PDV, "definir_autostart", R"({"ligado":false})").json, "\"sem permissão\"");
}

TEST_F(Comandos, TextosComBytesInvalidosNaoQuebramAResposta) {
    auto r = chamar(PDV, "nome\xC3(");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.json.starts_with("\"Command nome")) << r.json;
}

TEST(JanelaPrincipal, PerfisDeCriacao) {
    auto inicio = config_janela(Lembrado{});
    EXPECT_EQ(inicio.rotulo, "main");
    EXPECT_EQ(inicio.titulo, "Zozoza PDV");
    EXPECT_EQ(inicio.url_inicial, "zozoza://app/index.html");
    EXPECT_EQ(inicio.tamanho.largura, 960);
    EXPECT_EQ(inicio.tamanho.altura, 640);
    EXPECT_EQ(inicio.minimo.largura, 900);
    EXPECT_EQ(inicio.minimo.altura, 600);
    EXPECT_FALSE(inicio.maximizada);
    EXPECT_TRUE(inicio.centralizada);
    auto pdv = config_janela(Lembrado{true, {}, {}});
    EXPECT_EQ(pdv.minimo.largura, 1024);
    EXPECT_EQ(pdv.minimo.altura, 640);
    EXPECT_TRUE(pdv.maximizada);
    EXPECT_EQ(pdv.tamanho.largura, 960);
}

}  // namespace
}  // namespace zozoza
