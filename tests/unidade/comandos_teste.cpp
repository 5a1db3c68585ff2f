// The command table against fakes of the shell and the autostart facility.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <tuple>

#include "apoio_portavel.hpp"
#include "base/identidade.hpp"
#include "falsos.hpp"
#include "nucleo/bandeja/ao_ligar.hpp"
#include "nucleo/ponte/chamadas_em_voo.hpp"
#include "nucleo/ponte/comandos.hpp"
#include "nucleo/ponte/enderecos_externos.hpp"
#include "nucleo/janela/janela_principal.hpp"

namespace zozoza {
namespace {

using namespace teste;

namespace fs = std::filesystem;

// Checks the command table through tratar_chamada: who may call what, how arguments are decoded,
// what each command does and the exact JSON it answers. chamar returns the answer directly, which
// works because the commands here answer before tratar_chamada returns. Effects are read from the
// fake window and autostart facility, and from the remembered record, a real file in a temporary
// folder. The fixture's context has no serial bridge or updater, so their commands count as not
// found. Some tests go below chamar, to fill the per-origin count of waiting calls, watch the body
// being read or pass a table of their own.
constexpr const char* PDV = "https://pdv.zozoza.com.br";

// pasta is initialised from temporaria_, so it has to stay declared after it.
class Comandos : public ::testing::Test {
protected:
    void SetUp() override {
        config.origem_pdv = PDV;
        // Nothing here creates the inner folder: saving the record has to make it.
        contexto.emplace(Contexto{shell, autostart, config, pasta / "com.zozoza.pdv" / "lembrado.json"});
        shell.janela_main.emplace();
    }

    plataforma::Resposta chamar(const std::string& origem, const std::string& comando,
                                const std::string& args = "{}") {
        std::optional<plataforma::Resposta> r;
        tratar_chamada(*contexto, {origem, "main", comando, args}, [&](plataforma::Resposta x) { r = x; });
        EXPECT_TRUE(r.has_value()) << "main-thread commands answer before returning";
        // If no answer came, the expectation above has failed already; the default keeps the test
        // from reading an empty optional.
        return r.value_or(plataforma::Resposta{});
    }
    std::string arquivo() {
        // A missing file gives a marker no record could equal, so "never written" is told apart
        // from "written empty". Binary mode compares the bytes as stored.
        std::ifstream f(*contexto->caminho_lembrado, std::ios::binary);
        return f ? std::string{std::istreambuf_iterator<char>(f), {}} : "(ausente)";
    }

    const teste::PastaTemporaria temporaria_{"comandos"};
    const fs::path pasta = temporaria_.caminho;
    ShellFalso shell;
    AutostartFalso autostart;
    Configuracao config;  // the context refers to it
    std::optional<Contexto> contexto;
};

TEST_F(Comandos, AppInfo) {
    auto r = chamar(PDV, "app_info");
    EXPECT_TRUE(r.ok);
    // No serial bridge nor updater in this context: their commands are not offered.
    const std::string comandos =
        R"("comandos":["app_info","pdv_aberto","desconectar","abrir_painel","alternar_tela_cheia",)"
        R"("autostart_ligado","definir_autostart","atualizacao_pendente"]})";
    // Built by hand instead of being parsed, so the comparison also fixes the order of the keys:
    // versao, sistema, comandos.
    const std::string versao = R"({"versao":")" + std::string(VERSAO) + "\",";
#ifdef _WIN32
    EXPECT_EQ(r.json, versao + R"("sistema":"windows x86_64",)" + comandos);
#else
    EXPECT_EQ(r.json, versao + R"("sistema":"linux x86_64",)" + comandos);
#endif
}

// Each page is offered what it may call: the start page its own two as well, in the table's order.
TEST_F(Comandos, AppInfoListaOQueCadaPaginaPodeChamar) {
    auto lista = [&](const std::string& origem) {
        return nlohmann::json::parse(chamar(origem, "app_info").json)["comandos"]
            .get<std::vector<std::string>>();
    };
    const auto pdv = lista(PDV);
    auto inicial = lista("zozoza://app");
    EXPECT_EQ(std::vector<std::string>(inicial.begin(), inicial.begin() + 3),
              (std::vector<std::string>{"app_info", "lembrado", "abrir_pdv"}));
    // Takes out the second and third names, the start page's own two; what is left must match the
    // PDV web's list in order as well.
    inicial.erase(inicial.begin() + 1, inicial.begin() + 3);
    EXPECT_EQ(inicial, pdv);
    for (const auto& nome : pdv) {
        EXPECT_NE(nome, "lembrado");
        EXPECT_NE(nome, "abrir_pdv");
    }
    // Everything offered answers as something other than refused or not found.
    for (const auto& nome : pdv) {
        if (nome == "desconectar" || nome == "abrir_painel") continue;  // they act outside the test
        // Empty arguments are enough here. pdv_aberto, for one, answers that autostart is missing,
        // which still shows that the call got past the policy and found its command.
        auto r = chamar(PDV, nome, "{}");
        EXPECT_EQ(r.json.find("not allowed by ACL"), std::string::npos) << nome;
        EXPECT_EQ(r.json.find("not found"), std::string::npos) << nome;
    }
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
    // The same host over http is another origin. "null" is what a browser sends for a page with an
    // opaque origin.
    for (const char* origem : {"https://outra.example", "http://pdv.zozoza.com.br", "", "null"}) {
        // The arguments are valid, so the origin alone is what refuses the call.
        auto r = chamar(origem, "pdv_aberto", R"({"autostart":true})");
        EXPECT_EQ(r.json, "\"Command pdv_aberto not allowed by ACL\"") << origem;
    }
    EXPECT_EQ(arquivo(), "(ausente)");
    EXPECT_TRUE(autostart.pedidos.empty());
}

// A context without the serial bridge or the updater (a test, a build without them) has no such commands.
TEST_F(Comandos, ComandosSemSuaFacilidadeNaoSaoEncontrados) {
    // The two texts tell different things: "not found" is a command this origin may call but whose
    // facility is absent, "not allowed by ACL" also covers names the table does not have.
    EXPECT_EQ(chamar(PDV, "instalar_atualizacao").json, "\"Command instalar_atualizacao not found\"");
    EXPECT_EQ(chamar("zozoza://app", "serial_portas").json, "\"Command serial_portas not found\"");
    EXPECT_EQ(chamar(PDV, "nao_existe").json, "\"Command nao_existe not allowed by ACL\"");
}

TEST_F(Comandos, LembradoParaPaginaInicial) {
    // With no file yet the answer is a record of defaults, not an error.
    EXPECT_EQ(chamar("zozoza://app", "lembrado").json,
              R"({"maximizado":false,"restaurante":null,"terminal":null})");
    chamar(PDV, "pdv_aberto", R"({"autostart":false,"restaurante":"Cantina","terminal":"Caixa 1"})");
    // The page never sent maximizado: pdv_aberto sets it itself.
    EXPECT_EQ(chamar("zozoza://app", "lembrado").json,
              R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
}

TEST_F(Comandos, AbrirPdv) {
    EXPECT_EQ(chamar("zozoza://app", "abrir_pdv").json, "null");
    EXPECT_EQ(shell.janela_main->pedidos,
              std::vector<std::string>{"navegar https://pdv.zozoza.com.br/computador"});
    // With no window at all the start page's call still passes the policy, and the command reports
    // the missing window. A window whose address cannot be read is refused by the policy instead.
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
    // The minimum size goes to the window before it is maximised, and the comparison holds that
    // order.
    EXPECT_EQ(shell.janela_main->pedidos, (std::vector<std::string>{"minimo 900x640", "maximizar"}));
    EXPECT_EQ(autostart.pedidos, std::vector<bool>{true});
}

TEST_F(Comandos, PdvAbertoSemNomes) {
    // A name left out and a name given as null are both stored as null.
    EXPECT_TRUE(chamar(PDV, "pdv_aberto", R"({"autostart":false,"terminal":null})").ok);
    EXPECT_EQ(arquivo(), R"({"maximizado":true,"restaurante":null,"terminal":null})");
}

TEST_F(Comandos, PdvAbertoComFalhaDoAutostartGuardaMesmoAssim) {
    autostart.falha = "Permission denied (os error 13)";
    auto r = chamar(PDV, "pdv_aberto", R"({"autostart":true,"restaurante":"Cantina"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, "\"Permission denied (os error 13)\"");
    // The record is kept and the window maximised even though the answer is a failure: the
    // autostart error is reported without undoing the rest.
    EXPECT_EQ(arquivo(), R"({"maximizado":true,"restaurante":"Cantina","terminal":null})");
    EXPECT_EQ(shell.janela_main->pedidos.back(), "maximizar");
}

// Off when start at logon is off already is what the page asked for: the facility's "nothing to remove"
// is no failure. Off that the facility could not make, or cannot confirm, stays one.
TEST_F(Comandos, PdvAbertoDesligarOQueJaEstaDesligadoESucesso) {
    // What the facility says about the registration decides how its refusal is taken. Not
    // registered turns it into success and unticks the menu entry; registered or unknown leaves it
    // an error and the mark untouched.
    struct Caso {
        std::optional<bool> registrado;  // nothing: the facility cannot tell
        const char* resposta;
        std::vector<bool> marcas;
    };
    const Caso casos[] = {
        {false, "null", {false}},
        {true, "\"No such file or directory (os error 2)\"", {}},
        {std::nullopt, "\"No such file or directory (os error 2)\"", {}},
    };
    for (const auto& c : casos) {
        std::vector<bool> marcas;
        // Stands in for the slot the tray puts into the context, so the marks can be watched
        // without building a tray.
        auto item = std::make_shared<ItemAoLigar>();
        {
            Travado t(item->trava);
            item->marcar = [&](bool m) { marcas.push_back(m); };
        }
        contexto->item_ao_ligar = item;
        autostart.registrado = c.registrado;
        autostart.falha = "No such file or directory (os error 2)";
        EXPECT_EQ(chamar(PDV, "pdv_aberto", R"({"autostart":false,"terminal":"Caixa 1"})").json, c.resposta)
            << c.resposta;
        EXPECT_EQ(marcas, c.marcas) << c.resposta;
        // Saved in all three cases, whatever became of autostart.
        EXPECT_EQ(arquivo(), R"({"maximizado":true,"restaurante":null,"terminal":"Caixa 1"})");
        // marcar refers to this pass's marcas, so the slot is taken away before that vector dies.
        contexto->item_ao_ligar = nullptr;
    }
    // definir_autostart keeps the facility's answer: switching off what is not on is its error.
    autostart.registrado = false;
    EXPECT_EQ(chamar(PDV, "definir_autostart", R"({"ligado":false})").json,
              "\"No such file or directory (os error 2)\"");
}

TEST_F(Comandos, PdvAbertoComArgumentosRuinsNaoFazNada) {
    // erro is the beginning of the expected message. The restaurant case runs to the closing quote
    // and so fixes the whole text, the list of accepted keys included.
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
        {R"({"autostart":true,"restaurant":"Cantina"})",
         "invalid args `restaurant` for command `pdv_aberto`: command pdv_aberto takes no key restaurant "
         "(it takes autostart, restaurante or terminal)\""},
        {R"({"autostart":true,"restaurante":"Cantina","terminal":"Caixa 1","maximizado":false})",
         "invalid args `maximizado` for command `pdv_aberto`: "},
    };
    for (const auto& c : casos) {
        auto r = chamar(PDV, "pdv_aberto", c.args);
        EXPECT_FALSE(r.ok) << c.args;
        // The answer is a JSON string, hence the quote put before the expected text.
        EXPECT_TRUE(r.json.starts_with("\"" + std::string(c.erro))) << r.json;
    }
    // Arguments are checked whole before anything takes effect: in the third case autostart is
    // valid and only restaurante is wrong, yet nothing is stored, maximised or registered.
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
    // One request only: the two calls with bad arguments never reached the facility.
    EXPECT_EQ(autostart.pedidos, std::vector<bool>{true});
    autostart.registrado.reset();
    // A state that cannot be read is answered as off, not as an error.
    EXPECT_EQ(chamar(PDV, "autostart_ligado").json, "false");
    autostart.falha = "sem permissão";
    EXPECT_EQ(chamar(PDV, "definir_autostart", R"({"ligado":false})").json, "\"sem permissão\"");
}

// A name that cannot be a command's is refused first with a fixed text: a frame flooding huge or odd
// names costs no copy or escaping of them. A plausible one still gets the policy's own text.
TEST_F(Comandos, NomeQueNaoPodeSerDeComandoRecusadoSemRepetilo) {
    const std::string negado = "\"Command name not valid\"";
    // In turn: a broken UTF-8 sequence, a megabyte of letters, an empty name, a capital, a hyphen,
    // a trailing space, 21 characters where instalar_atualizacao has 20, and a NUL at the end. The
    // explicit length 9 keeps that NUL; without it the string would be plain app_info.
    for (const std::string nome : {std::string("nome\xC3("), std::string(1024 * 1024, 'a'), std::string(""),
                                   std::string("App_Info"), std::string("app-info"), std::string("app_info "),
                                   std::string("instalar_atualizacao_"), std::string("app_info\0", 9)}) {
        auto r = chamar(PDV, nome);
        EXPECT_FALSE(r.ok);
        // Cut to 40 characters so that a failure on the megabyte name does not flood the output.
        EXPECT_EQ(r.json, negado) << nome.substr(0, 40);
    }
    EXPECT_EQ(chamar("https://outra.example", "app_infox").json, "\"Command app_infox not allowed by ACL\"");
    EXPECT_EQ(chamar(PDV, "alternar_tela_cheia").json, "null") << "a name of a command passes";
}

// Calls waiting for an answer are capped per origin; past the cap a call is refused at once, and each
// answer (or a Responder dropped unanswered) frees its slot.
TEST_F(Comandos, ChamadasEmVooLimitadasPorOrigem) {
    auto em_voo = std::make_shared<ChamadasEmVoo>();
    std::vector<plataforma::Responder> pendentes;
    for (std::size_t i = 0; i < MAXIMO_EM_VOO; ++i) {
        plataforma::Responder r = [](plataforma::Resposta) {};
        // admitir takes the Responder by reference and ties the slot to it, so r is what has to be
        // kept, and moving it into pendentes moves the slot along.
        ASSERT_TRUE(em_voo->admitir("https://ad.example", r));
        pendentes.push_back(std::move(r));
    }
    plataforma::Resposta recusada;
    plataforma::Responder mais = [&](plataforma::Resposta x) { recusada = x; };
    EXPECT_FALSE(em_voo->admitir("https://ad.example", mais));
    EXPECT_TRUE(mais) << "a refused call's Responder is left to answer";
    plataforma::Responder outra = [](plataforma::Resposta) {};
    EXPECT_TRUE(em_voo->admitir(PDV, outra)) << "another origin has its own count";
    // Answering frees the slot at once, and destroying the same Responder on the next line must
    // not free it again.
    std::move(pendentes.back())(plataforma::Resposta{true, "null"});
    pendentes.pop_back();
    pendentes.pop_back();  // dropped unanswered
    // Two fewer: one answered and one dropped. Had the answered one counted twice, this would be
    // three.
    EXPECT_EQ(em_voo->em_voo("https://ad.example"), MAXIMO_EM_VOO - 2);
    EXPECT_TRUE(em_voo->admitir("https://ad.example", mais));
    // Everything still pending goes, which leaves only the slot mais took just before.
    pendentes.clear();
    EXPECT_EQ(em_voo->em_voo("https://ad.example"), 1u);
}

// abrir_painel starts the browser at most a few times a minute for each calling origin apart.
TEST_F(Comandos, AbrirPainelLimitadoPorOrigem) {
    std::vector<std::string> abertos;
    // Replaces the real opener, so no browser starts and each address opened is recorded.
    contexto->abrir_endereco = [&](const std::string& e) -> Status {
        abertos.push_back(e);
        return sucesso();
    };
    auto agora = std::chrono::steady_clock::time_point{};
    // The limit reads its time from here, so the test moves the period on without waiting.
    contexto->aberturas->agora = [&] { return agora; };
    for (std::size_t i = 0; i < MAXIMO_ABERTURAS; ++i) EXPECT_EQ(chamar(PDV, "abrir_painel").json, "null");
    EXPECT_EQ(chamar(PDV, "abrir_painel").json, "\"Aberturas demais em pouco tempo\"");
    // The refused call opened nothing.
    EXPECT_EQ(abertos.size(), MAXIMO_ABERTURAS);
    EXPECT_EQ(chamar("zozoza://app", "abrir_painel").json, "null") << "another origin has its own count";
    agora += PERIODO_ABERTURAS;
    EXPECT_EQ(chamar(PDV, "abrir_painel").json, "null");
    // The first full allowance, then one from the start page and one after the period had passed.
    EXPECT_EQ(abertos.size(), MAXIMO_ABERTURAS + 2);
}

TEST_F(Comandos, ChamadaAlemDoLimiteRecusadaNaHora) {
    // The slots are taken straight from the context's count, with no command behind them, so they
    // stay taken until pendentes lets them go.
    std::vector<plataforma::Responder> pendentes;
    for (std::size_t i = 0; i < MAXIMO_EM_VOO; ++i) {
        plataforma::Responder r = [](plataforma::Resposta) {};
        ASSERT_TRUE(contexto->em_voo->admitir(PDV, r));
        pendentes.push_back(std::move(r));
    }
    EXPECT_EQ(chamar(PDV, "app_info").json, "\"too many calls waiting for an answer\"");
    pendentes.pop_back();
    // With one slot free the call gets in, and as it answers at once the slot is free again before
    // the count is read below.
    EXPECT_TRUE(chamar(PDV, "app_info").ok);
    EXPECT_EQ(contexto->em_voo->em_voo(PDV), MAXIMO_EM_VOO - 1) << "an answered call gave its slot back";
}

// A zozoza://app frame inside another page (the PDV web framing the start page) gets none of the start
// page's rights: it could otherwise reload the window from inside, over and over.
TEST_F(Comandos, PaginaInicialEmQuadroDeOutraPaginaNaoTemDireitos) {
    for (const char* fora :
         {"https://pdv.zozoza.com.br/computador", "https://outra.example/", "about:blank"}) {
        // This is the address of the window's own page, while the call names the frame's origin;
        // the start page's rights need both to be the start page.
        shell.janela_main->endereco = fora;
        EXPECT_EQ(chamar("zozoza://app", "abrir_pdv").json, "\"Command abrir_pdv not allowed by ACL\"")
            << fora;
        // Even app_info, which the PDV web and the start page may both call, is refused to such a
        // frame.
        EXPECT_EQ(chamar("zozoza://app", "app_info").json, "\"Command app_info not allowed by ACL\"") << fora;
    }
    shell.janela_main->endereco.reset();
    EXPECT_FALSE(chamar("zozoza://app", "lembrado").ok) << "an unreadable address proves nothing";
    EXPECT_TRUE(shell.janela_main->pedidos.empty());
    shell.janela_main->endereco = "zozoza://app/index.html";
    EXPECT_EQ(chamar("zozoza://app", "abrir_pdv").json, "null");
}

// The body of a call is read only once the name and origin are allowed (a refused body, however large,
// costs nothing), at most once, and a failed read fails the call.
TEST_F(Comandos, CorpoLidoSoDepoisDaDecisao) {
    struct Caso {
        std::string origem, comando;
        // An error here stands for a body that could not be read.
        Resultado<std::string> corpo;
        int leituras;
        std::string resposta;
    };
    const std::string LIGAR = R"({"ligado":true})";
    // The rows follow the order of the decision: the origin and name first, then whether the
    // facility is there, and only then the body. Only the last two rows get as far as reading it,
    // and the failed read is reported as invalid arguments.
    const Caso casos[] = {
        {"https://outra.example", "app_info", LIGAR, 0, "\"Command app_info not allowed by ACL\""},
        {PDV, "lembrado", LIGAR, 0, "\"Command lembrado not allowed by ACL\""},  // start page only
        {PDV, "nao_existe", LIGAR, 0, "\"Command nao_existe not allowed by ACL\""},
        {"zozoza://app", "nao_existe", LIGAR, 0, "\"Command nao_existe not allowed by ACL\""},
        {PDV, "serial_portas", LIGAR, 0, "\"Command serial_portas not found\""},  // no serial bridge here
        {PDV, "definir_autostart", erro("the request body is larger than 1 MiB"), 1,
         "\"invalid args for command `definir_autostart`: the request body is larger than 1 MiB\""},
        {PDV, "definir_autostart", LIGAR, 1, "null"},
    };
    for (const auto& caso : casos) {
        int leituras = 0;
        std::optional<plataforma::Resposta> r;
        // The arguments are left empty and a reader is given instead, which counts how often it is
        // asked.
        plataforma::Chamada c{caso.origem, "main", caso.comando, {}, [&] {
                                  ++leituras;
                                  return caso.corpo;
                              }};
        tratar_chamada(*contexto, c, [&](plataforma::Resposta x) { r = x; });
        ASSERT_TRUE(r.has_value()) << caso.origem << " " << caso.comando;
        EXPECT_EQ(leituras, caso.leituras) << caso.origem << " " << caso.comando;
        EXPECT_EQ(r->json, caso.resposta) << caso.origem << " " << caso.comando;
    }
    EXPECT_EQ(autostart.pedidos.size(), 1u);  // only the last call ran
}

TEST_F(Comandos, NomesLembradosTemNoMaximo256Caracteres) {
    std::string longo;
    // 256 characters make 512 bytes, so a limit counted in bytes would refuse this name.
    for (int i = 0; i < 256; ++i) longo += "ç";  // two bytes each: the limit counts characters
    auto args = [](const std::string& r, const std::string& t) {
        return nlohmann::json{{"autostart", false}, {"restaurante", r}, {"terminal", t}}.dump();
    };
    EXPECT_EQ(chamar(PDV, "pdv_aberto", args(longo, "Caixa")).json, "null");
    // nlohmann::json sorts its keys, and maximizado, restaurante, terminal is also the order of
    // the command's answer, so the two texts can be compared directly.
    EXPECT_EQ(chamar("zozoza://app", "lembrado").json,
              nlohmann::json({{"maximizado", true}, {"restaurante", longo}, {"terminal", "Caixa"}}).dump());
    const auto antes = arquivo();
    // One character too many in each name in turn: a one-byte letter for the first, a two-byte one
    // for the second, 257 characters either way.
    for (const auto& [r, t, nome] : {std::tuple{longo + "a", std::string("Caixa"), "restaurante"},
                                     std::tuple{std::string("Cantina"), longo + "ç", "terminal"}}) {
        EXPECT_EQ(chamar(PDV, "pdv_aberto", args(r, t)).json,
                  "\"invalid args `" + std::string(nome) +
                      "` for command `pdv_aberto`: longer than 256 characters\"");
    }
    EXPECT_EQ(arquivo(), antes) << "a refused call stores nothing";
    // Only the accepted call reached the facility.
    EXPECT_EQ(autostart.pedidos, std::vector<bool>{false});
}

TEST_F(Comandos, ComandoQueLancaResponde) {
    // One that answers at once, and one that answers later but throws before it takes its answer over.
    const LinhaComando tabela[] = {
        {"app_info", Chamadores::todas, Facilidade::nenhuma,
         NoLaco{[](Contexto&, const Argumentos& a) -> Resultado<nlohmann::ordered_json> {
             // at() throws for a missing key, so the body leaves by an exception and never returns
             // a result.
             return nlohmann::ordered_json(a.args.at("falta"));  // throws: no such member
         }}},
        {"desconectar", Chamadores::todas, Facilidade::nenhuma,
         Adiado{[](Contexto&, const Argumentos& a, Pronto&&) { (void)a.args.at("falta"); }}},
    };
    for (const char* comando : {"app_info", "desconectar"}) {
        // A list rather than a single value, so that a command answering twice is caught as well
        // as one that never answers.
        std::vector<plataforma::Resposta> respostas;
        tratar_chamada(
            *contexto, {PDV, "main", comando, "{}"},
            [&](plataforma::Resposta r) { respostas.push_back(r); }, tabela);
        ASSERT_EQ(respostas.size(), 1u) << comando;
        EXPECT_FALSE(respostas[0].ok);
        EXPECT_TRUE(respostas[0].json.starts_with("\"Erro interno: ")) << respostas[0].json;
    }
    EXPECT_TRUE(chamar(PDV, "app_info").ok) << "the table works on after a command threw";
}

// The table given is the one the policy reads: its rows' callers, its names, its longest name.
TEST_F(Comandos, PoliticaLeATabelaDada) {
    const NoLaco eco{[](Contexto&, const Argumentos& a) -> Resultado<nlohmann::ordered_json> {
        return nlohmann::ordered_json(a.comando);
    }};
    // Made to contradict the program's own table: a name longer than its own, lembrado opened to
    // every caller and app_info kept for the start page.
    const LinhaComando tabela[] = {
        {"so_neste_teste_com_nome_longo", Chamadores::todas, Facilidade::nenhuma, eco},
        {"lembrado", Chamadores::todas, Facilidade::nenhuma, eco},
        {"app_info", Chamadores::pagina_inicial, Facilidade::nenhuma, eco},
    };
    struct Caso {
        const char* origem;
        const char* comando;
        const char* resposta;
    };
    // The first name has 29 characters, so the length check must follow the given table. The last
    // row names a real command this table lacks, which is refused like any unknown name.
    const Caso casos[] = {
        {PDV, "so_neste_teste_com_nome_longo", R"("so_neste_teste_com_nome_longo")"},
        {PDV, "lembrado", R"("lembrado")"},  // the program's start-page-only row is not this one
        {PDV, "app_info", R"("Command app_info not allowed by ACL")"},
        {"zozoza://app", "app_info", R"("app_info")"},
        {"zozoza://app", "autostart_ligado", R"("Command autostart_ligado not allowed by ACL")"},
    };
    for (const auto& caso : casos) {
        std::optional<plataforma::Resposta> r;
        tratar_chamada(
            *contexto, {caso.origem, "main", caso.comando, "{}"}, [&](plataforma::Resposta x) { r = x; },
            tabela);
        ASSERT_TRUE(r.has_value()) << caso.origem << " " << caso.comando;
        EXPECT_EQ(r->json, caso.resposta) << caso.origem << " " << caso.comando;
    }
    EXPECT_TRUE(shell.janela_main->pedidos.empty());
}

// A window made anew for a remembered record is in the profile a live window is moved to: at the next
// start the PDV web opens as pdv_aberto left it, the start page as desconectar left it.
TEST_F(Comandos, JanelaCriadaNoPerfilQueOLembradoPede) {
    // Both helpers write a size the way the fake window records it, so the sizes asked for at
    // creation can be looked up among the requests made to a live window.
    auto minimo = [](plataforma::Tamanho t) { return JanelaFalsa::texto("minimo", t); };
    auto tamanho = [](plataforma::Tamanho t) { return JanelaFalsa::texto("tamanho", t); };
    auto pedidos_do_perfil = [&](void (*perfil)(Contexto&)) {
        // A new window starts with no requests, so the list returned holds only what the profile
        // asked for.
        shell.janela_main.emplace();
        perfil(*contexto);
        return shell.janela_main->pedidos;
    };
    for (const bool no_pdv : {false, true}) {
        SCOPED_TRACE(no_pdv ? "PDV web" : "start page");
        // The first field is maximizado: true is the record pdv_aberto leaves behind, false the
        // one for the start page.
        salvar_lembrado(contexto->caminho_lembrado, Lembrado{no_pdv, {}, {}});
        ASSERT_TRUE(criar_janela(*contexto).ok());
        const auto criada = *shell.criada;
        EXPECT_EQ(criada.rotulo, ROTULO_JANELA);
        EXPECT_EQ(criada.url_inicial, PAGINA_INICIAL) << "the start page decides where to go";
        EXPECT_EQ(criada.maximizada, no_pdv);
        EXPECT_GE(criada.tamanho.largura, criada.minimo.largura);
        EXPECT_GE(criada.tamanho.altura, criada.minimo.altura);
        const auto perfil = pedidos_do_perfil(no_pdv ? perfil_pdv : perfil_inicio);
        EXPECT_NE(std::ranges::find(perfil, minimo(criada.minimo)), perfil.end())
            << testing::PrintToString(perfil);
        // The profile of the PDV web has to maximise and that of the start page must not, just as
        // the created window does.
        EXPECT_EQ(std::ranges::find(perfil, "maximizar") != perfil.end(), no_pdv);
        // The plain size and the centring are compared for the start page only; the window for the
        // PDV web opens maximised.
        if (!no_pdv) {
            EXPECT_NE(std::ranges::find(perfil, tamanho(criada.tamanho)), perfil.end());
            EXPECT_TRUE(criada.centralizada);
        }
    }
}

}  // namespace
}  // namespace zozoza
