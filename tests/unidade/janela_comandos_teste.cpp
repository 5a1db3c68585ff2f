// Full screen, disconnecting and the management panel, through the command table against fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apoio_portavel.hpp"
#include "falsos.hpp"
#include "nucleo/ponte/comandos.hpp"
#include "nucleo/janela/janela_comandos.hpp"
#include "nucleo/janela/janela_principal.hpp"

namespace zozoza {
namespace {

using namespace teste;
namespace fs = std::filesystem;

// Drives the command table, the shortcut handler and the load-failure handler against a fake
// shell, and compares what its main window was asked, in order, with the expected list. chamar
// sends a command as the PDV page in the window "main" and leaves the answer in resposta.
// desconectar answers later: the fake window keeps the completions of its two slow steps, and the
// test runs saida_pendente first and limpeza_pendente second, checking the requests and the
// remembered file in between. Resetting shell.janela_main stands for a closed window.
constexpr const char* PDV = "https://pdv.zozoza.com.br";

class JanelaComandos : public ::testing::Test {
protected:
    void SetUp() override {
        config.origem_pdv = PDV;
        config.painel = "https://painel.zozoza.com.br";
        contexto.emplace(Contexto{shell, autostart, config, pasta / "lembrado.json"});
        // The address is recorded before falha_abrir is consulted, so an opening that fails still
        // counts as attempted.
        contexto->abrir_endereco = [this](const std::string& e) -> Status {
            abertos.push_back(e);
            if (falha_abrir) return erro(*falha_abrir);
            return sucesso();
        };
        shell.janela_main.emplace();
    }

    // The answer, or nothing while the command has not answered yet.
    std::optional<plataforma::Resposta>& chamar(const std::string& comando, const std::string& args = "{}") {
        // Emptied before each call, so that a value found later belongs to this command and a
        // second answer trips the check in the callback. The returned reference is to the member
        // itself: an answer that arrives after chamar has returned shows up in resposta.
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
        // A missing file reads as "(ausente)", which keeps it apart from an empty one.
        return f ? std::string{std::istreambuf_iterator<char>(f), {}} : "(ausente)";
    }
    JanelaFalsa& janela() { return *shell.janela_main; }

    // Declared first because pasta is initialised from it. It is also destroyed last, after the
    // context and the shell that the tests ran with.
    const teste::PastaTemporaria temporaria_{"janela-comandos"};
    const fs::path pasta = temporaria_.caminho;
    ShellFalso shell;
    AutostartFalso autostart;
    Configuracao config;  // the context refers to it
    std::optional<Contexto> contexto;
    std::optional<plataforma::Resposta> resposta;
    std::vector<std::string> abertos;
    // When set, abrir_endereco returns this text as its error.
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
    // Without a window the toggle still answers null, whereas desconectar answers with an error in
    // the same situation.
    shell.janela_main.reset();
    EXPECT_EQ(chamar("alternar_tela_cheia")->json, "null");
}

// The command runs in three stages: leave the page, clear the data, then restore the window and
// the record. Each stage starts when the completion of the previous one reports success, so the
// test runs the completions by hand and looks at the state after each.
TEST_F(JanelaComandos, DesconectarDeixaAPaginaELimpaAntesDeNavegar) {
    escrever_lembrado(R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    EXPECT_FALSE(chamar("desconectar").has_value()) << "it answers once the clearing has completed";
    EXPECT_EQ(janela().pedidos, std::vector<std::string>{"sair da pagina"})
        << "nothing cleared while the page runs";
    std::move(janela().saida_pendente)(sucesso());
    EXPECT_FALSE(resposta.has_value());
    EXPECT_EQ(janela().pedidos, (std::vector<std::string>{"sair da pagina", "limpar dados"}));
    // Leaving the page has not touched the record yet. It is rewritten after the clearing
    // succeeds, so a failure at this point would keep the restaurant and terminal.
    EXPECT_EQ(ler_lembrado(), R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    std::move(janela().limpeza_pendente)(sucesso());
    ASSERT_TRUE(resposta.has_value());
    EXPECT_TRUE(resposta->ok);
    EXPECT_EQ(resposta->json, "null");
    // The comparison covers order as well as content: the window leaves the maximized state before
    // it gets its minimum and its size, and navigation comes last, once the old data is gone.
    EXPECT_EQ(janela().pedidos, (std::vector<std::string>{"sair da pagina", "limpar dados", "desmaximizar",
                                                          "minimo 900x600", "tamanho 960x640", "centralizar",
                                                          "navegar https://pdv.zozoza.com.br/computador"}));
    // maximizado turns false along with the names, in step with the window that was just
    // unmaximized.
    EXPECT_EQ(ler_lembrado(), R"({"maximizado":false,"restaurante":null,"terminal":null})");
}

TEST_F(JanelaComandos, DesconectarFalhas) {
    const std::string lembrado = R"({"maximizado":true})";
    escrever_lembrado(lembrado);
    const std::string voltar = "navegar https://pdv.zozoza.com.br/computador";
    // Each row: how it goes wrong, the answer, and what the window was asked. A failure after the page
    // was left opens the PDV web again rather than leave a blank window; the record stays.
    struct Caso {
        const char* nome;
        std::function<void()> provocar;
        std::string resposta;
        std::vector<std::string> pedidos;
    };
    // Each provocar runs after chamar has left an exit pending, and carries the command to its
    // failing step. The first row expects no navigation, since another page already occupies the
    // window; the other two end on voltar.
    const Caso casos[] = {
        {"the blank page is replaced",
         [&] { std::move(janela().saida_pendente)(erro("another page replaced the blank one")); },
         "\"another page replaced the blank one\"",
         {"sair da pagina"}},
        {"the clearing cannot start",
         [&] {
             // The fake refuses to start the clearing, so "limpar dados" is missing from this
             // row's requests. The refusal is lifted afterwards because the next row uses the same
             // window and needs its clearing to start.
             janela().falha_limpar = "the web view has no website data manager";
             std::move(janela().saida_pendente)(sucesso());
             janela().falha_limpar.reset();
         },
         "\"the web view has no website data manager\"",
         {"sair da pagina", voltar}},
        {"the clearing fails",
         [&] {
             std::move(janela().saida_pendente)(sucesso());
             std::move(janela().limpeza_pendente)(erro("disk I/O error"));
         },
         "\"disk I/O error\"",
         {"sair da pagina", "limpar dados", voltar}},
    };
    for (const auto& c : casos) {
        // The rows share one window, so requests of the previous row would otherwise lead this
        // row's list.
        janela().pedidos.clear();
        EXPECT_FALSE(chamar("desconectar").has_value()) << c.nome;
        c.provocar();
        ASSERT_TRUE(resposta.has_value()) << c.nome;
        EXPECT_EQ(resposta->json, c.resposta) << c.nome;
        EXPECT_EQ(janela().pedidos, c.pedidos) << c.nome;
        EXPECT_EQ(ler_lembrado(), lembrado) << c.nome;
    }

    // The window closes while the data is being cleared.
    chamar("desconectar");
    std::move(janela().saida_pendente)(sucesso());
    // The completion is stored in the fake window, so it is moved out first; resetting the window
    // would destroy it before it could run.
    auto completar = std::move(janela().limpeza_pendente);
    shell.janela_main.reset();
    std::move(completar)(sucesso());
    // The clearing itself succeeded, yet the answer is an error because the window is gone by
    // then. The record stays as it was, and a fresh call without a window gets the same answer.
    EXPECT_EQ(resposta->json, "\"Janela não encontrada\"");
    EXPECT_EQ(chamar("desconectar")->json, "\"Janela não encontrada\"");
    EXPECT_EQ(ler_lembrado(), lembrado);
}

TEST_F(JanelaComandos, RecarregarConformeAPagina) {
    // Each row: what the window shows, whether its page answers, and what "Recarregar o PDV" asks.
    struct Caso {
        std::optional<std::string> endereco;
        bool responde;
        std::vector<std::string> pedidos;
    };
    const std::string inicio = "navegar zozoza://app/index.html";
    // The first two rows share an address: a page that answers is reloaded, while one that does
    // not has its process ended and the start page opened. The program's own pages, a blank page
    // and an unknown address lead to the start page even when the page answers.
    const Caso casos[] = {
        {"https://pdv.zozoza.com.br/computador", true, {"recarregar"}},
        {"https://pdv.zozoza.com.br/computador", false, {"encerrar processo", inicio}},
        {"zozoza://app/index.html?sem-conexao", true, {inicio}},  // a new attempt, no countdown
        {"zozoza://app/index.html", true, {inicio}},
        {"about:blank", true, {inicio}},
        {std::nullopt, true, {inicio}},
        {"https://outro.example/pagina", true, {"recarregar"}},
    };
    const std::vector<std::string> frente{"mostrar", "desminimizar", "focar"};
    for (const auto& c : casos) {
        janela().pedidos.clear();
        janela().endereco = c.endereco;
        janela().respondendo = c.responde;
        recarregar_pdv(*contexto);
        auto esperado = c.pedidos;
        esperado.insert(esperado.end(), frente.begin(), frente.end());
        EXPECT_EQ(janela().pedidos, esperado) << c.endereco.value_or("(sem endereço)") << " " << c.responde;
    }
    shell.janela_main.reset();
    recarregar_pdv(*contexto);  // no window: nothing, no crash
}

TEST_F(JanelaComandos, F11AlternaATelaCheia) {
    tratar_atalho(*contexto, "main", plataforma::Atalho::tela_cheia);
    // A shortcut from another window is ignored. Had it toggled too, the list would hold three
    // requests instead of two.
    tratar_atalho(*contexto, "outra", plataforma::Atalho::tela_cheia);
    tratar_atalho(*contexto, "main", plataforma::Atalho::tela_cheia);
    EXPECT_EQ(janela().pedidos, (std::vector<std::string>{"tela cheia", "sair da tela cheia"}));
}

TEST_F(JanelaComandos, CargaQueFalhaVaiParaATelaSemConexao) {
    // Each row: the address whose load failed, and whether the start page takes over.
    const std::pair<const char*, bool> casos[] = {
        {"https://pdv.zozoza.com.br/computador", true},
        {"https://pdv.zozoza.com.br/outra/pagina", true},
        {"https://outro.example/", true},
        {"zozoza://app/index.html", false},  // nothing better to show: no loop
        {"zozoza://app/index.html?sem-conexao", false},
    };
    for (const auto& [url, inicio] : casos) {
        janela().pedidos.clear();
        carga_falhou(*contexto, "main", url);
        // A row with false expects an empty list, meaning that the window is left alone, not that
        // it is sent to the plain start page.
        const std::vector<std::string> esperado =
            inicio ? std::vector<std::string>{"navegar zozoza://app/index.html?sem-conexao"}
                   : std::vector<std::string>{};
        EXPECT_EQ(janela().pedidos, esperado) << url;
    }
    // The last row already leaves the list empty, but clearing it here keeps this check
    // independent of the table's order. The address is one that redirects "main", so the window
    // name alone makes the difference.
    janela().pedidos.clear();
    carga_falhou(*contexto, "outra", "https://pdv.zozoza.com.br/computador");
    EXPECT_TRUE(janela().pedidos.empty());
}

TEST_F(JanelaComandos, AbrirPainel) {
    struct Caso {
        const char* args;
        const char* endereco;
    };
    // The destination is compared exactly: capitals or a trailing space make it unknown, and an
    // unknown, empty, null or absent destination opens the panel's plain address.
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
        contexto->aberturas = novas_aberturas_por_origem();  // each case in a minute of its own
        EXPECT_EQ(chamar("abrir_painel", c.args)->json, "null") << c.args;
        EXPECT_EQ(abertos, std::vector<std::string>{c.endereco}) << c.args;
    }
    abertos.clear();
    EXPECT_FALSE(chamar("abrir_painel", R"({"destino":7})")->ok);
    EXPECT_TRUE(abertos.empty()) << "a number is refused before anything starts";
    // Renewed once more so that the limit on openings cannot answer in place of the failure being
    // tested. The system's text reaches the page unchanged, as a JSON string.
    contexto->aberturas = novas_aberturas_por_origem();
    falha_abrir = "No such file or directory (os error 2)";
    EXPECT_EQ(chamar("abrir_painel")->json, "\"No such file or directory (os error 2)\"");
}

}  // namespace
}  // namespace zozoza
