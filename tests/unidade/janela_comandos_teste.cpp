// Full screen, disconnecting and the management panel, through the command table against fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apoio_portavel.hpp"
#include "falsos.hpp"
#include "main/comandos.hpp"

namespace zozoza {
namespace {

using namespace teste;
namespace fs = std::filesystem;

constexpr const char* PDV = "https://pdv.zozoza.com.br";

class JanelaComandos : public ::testing::Test {
protected:
    void SetUp() override {
        pasta = teste::criar_pasta_temporaria("janela-comandos");
        Configuracao config;
        config.origem_pdv = PDV;
        config.painel = "https://painel.zozoza.com.br";
        contexto.emplace(Contexto{shell, autostart, config, pasta / "lembrado.json"});
        contexto->abrir_endereco = [this](const std::string& e) -> Status {
            abertos.push_back(e);
            if (falha_abrir) return erro(*falha_abrir);
            return sucesso();
        };
        shell.janela_main.emplace();
    }
    void TearDown() override { fs::remove_all(pasta); }

    // The answer, or nothing while the command has not answered yet.
    std::optional<plataforma::Resposta>& chamar(const std::string& comando, const std::string& args = "{}") {
        resposta.reset();
        tratar_chamada(*contexto, {PDV + std::string("/computador"), "main", comando, args},
                       [this](plataforma::Resposta r) {
                           EXPECT_FALSE(resposta.has_value()) << "answered twice";
                           resposta = r;
                       });
        return resposta;
    }
    void escrever_lembrado(const std::string& texto) { std::ofstream(pasta / "lembrado.json") << texto; }
    std::string ler_lembrado() {
        std::ifstream f(pasta / "lembrado.json");
        return f ? std::string{std::istreambuf_iterator<char>(f), {}} : "(ausente)";
    }
    JanelaFalsa& janela() { return *shell.janela_main; }

    fs::path pasta;
    ShellFalso shell;
    AutostartFalso autostart;
    std::optional<Contexto> contexto;
    std::optional<plataforma::Resposta> resposta;
    std::vector<std::string> abertos;
    std::optional<std::string> falha_abrir;
};

TEST_F(JanelaComandos, AlternarTelaCheia) {
    EXPECT_EQ(chamar("alternar_tela_cheia")->json, "null");
    EXPECT_EQ(chamar("alternar_tela_cheia")->json, "null");
    EXPECT_EQ(janela().pedidos, (std::vector<std::string>{"tela cheia", "sair da tela cheia"}))
        << "the command does not bring the window forward";
    janela().tela_cheia_legivel = false;  // the question fails: full screen
    chamar("alternar_tela_cheia");
    EXPECT_EQ(janela().pedidos.back(), "tela cheia");
    shell.janela_main.reset();
    EXPECT_EQ(chamar("alternar_tela_cheia")->json, "null");
}

TEST_F(JanelaComandos, DesconectarEsperaALimpezaAntesDeNavegar) {
    escrever_lembrado(R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    EXPECT_FALSE(chamar("desconectar").has_value()) << "it answers once the clearing has completed";
    EXPECT_EQ(janela().pedidos, std::vector<std::string>{"limpar dados"});
    EXPECT_EQ(ler_lembrado(), R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    janela().limpeza_pendente(sucesso());
    ASSERT_TRUE(resposta.has_value());
    EXPECT_TRUE(resposta->ok);
    EXPECT_EQ(resposta->json, "null");
    EXPECT_EQ(janela().pedidos,
              (std::vector<std::string>{"limpar dados", "desmaximizar", "minimo 900x600", "tamanho 960x640",
                                        "centralizar", "navegar https://pdv.zozoza.com.br/computador"}));
    EXPECT_EQ(ler_lembrado(), R"({"maximizado":false,"restaurante":null,"terminal":null})");
}

TEST_F(JanelaComandos, DesconectarFalhas) {
    escrever_lembrado(R"({"maximizado":true})");
    janela().falha_limpar = "the web view has no website data manager";
    EXPECT_EQ(chamar("desconectar")->json, "\"the web view has no website data manager\"");
    janela().falha_limpar.reset();

    // The clearing completes with an error: nothing else is done, and the page hears it.
    chamar("desconectar");
    janela().limpeza_pendente(erro("disk I/O error"));
    EXPECT_EQ(resposta->json, "\"disk I/O error\"");
    EXPECT_EQ(janela().pedidos, std::vector<std::string>{"limpar dados"});

    // The window closes while the data is being cleared.
    chamar("desconectar");
    auto completar = janela().limpeza_pendente;
    shell.janela_main.reset();
    completar(sucesso());
    EXPECT_EQ(resposta->json, "\"Janela não encontrada\"");
    EXPECT_EQ(chamar("desconectar")->json, "\"Janela não encontrada\"");
    EXPECT_EQ(ler_lembrado(), R"({"maximizado":true})");
}

TEST_F(JanelaComandos, AbrirPainel) {
    struct Caso {
        const char* args;
        const char* endereco;
    };
    const Caso casos[] = {
        {R"({"destino":"adicionar-computador"})",
         "https://painel.zozoza.com.br/pdv-terminais?adicionar=computador"},
        {R"({"destino":"ADICIONAR-COMPUTADOR"})", "https://painel.zozoza.com.br"},
        {R"({"destino":"adicionar-computador "})", "https://painel.zozoza.com.br"},
        {R"({"destino":""})", "https://painel.zozoza.com.br"},
        {R"({"destino":null})", "https://painel.zozoza.com.br"},
        {"{}", "https://painel.zozoza.com.br"},
    };
    for (const auto& c : casos) {
        abertos.clear();
        EXPECT_EQ(chamar("abrir_painel", c.args)->json, "null") << c.args;
        EXPECT_EQ(abertos, std::vector<std::string>{c.endereco}) << c.args;
    }
    abertos.clear();
    EXPECT_FALSE(chamar("abrir_painel", R"({"destino":7})")->ok);
    EXPECT_TRUE(abertos.empty()) << "a number is refused before anything starts";
    falha_abrir = "No such file or directory (os error 2)";
    EXPECT_EQ(chamar("abrir_painel")->json, "\"No such file or directory (os error 2)\"");
}

}  // namespace
}  // namespace zozoza
