// The update check: what a pass records and announces, what it reports, and the task's timing and stop.
#include "atualizacao_teste.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/identidade.hpp"
#include "nucleo/atualizacao/versao_semantica.hpp"

namespace zozoza {
namespace {

using namespace teste;

class Verificacao : public CasoAtualizacao {};

std::string anuncio(const std::string& versao) {
    return "window.dispatchEvent(new CustomEvent('zozoza-pdv-atualizacao', { detail: \"" + versao + "\" }))";
}

// The update tests, unit and end-to-end, publish 0.2.0 and 0.3.0 as releases newer than this one: one clear
// failure when the version reaches them, instead of many that look like faults of the update.
TEST(VersoesDosTestes, SaoMaisNovasQueEstaVersao) {
    auto atual = ler_versao(VERSAO);
    ASSERT_TRUE(atual.ok()) << atual.erro();
    for (const char* nova : {"0.2.0-rc.1+b.7", "0.2.0", "0.3.0"})
        EXPECT_LT(comparar_versoes(*atual, *ler_versao(nova)), 0)
            << nova << " is no longer newer than " << VERSAO << ": raise the update tests' versions";
}

TEST_F(Verificacao, VersaoNovaFicaPendenteEEAnunciada) {
    publicar("0.2.0-rc.1+b.7");
    passe_verificacao(*contexto, {});
    EXPECT_EQ(estado().versao_pendente(), "0.2.0-rc.1+b.7");
    EXPECT_EQ(scripts(), std::vector<std::string>{anuncio("0.2.0-rc.1+b.7")});
    EXPECT_EQ(http.pedidos_feitos(), std::vector<std::string>{ENDPOINT}) << "the check downloads nothing";
    // Unchanged six hours later: announced again. A newer one replaces it.
    passe_verificacao(*contexto, {});
    publicar("0.3.0");
    passe_verificacao(*contexto, {});
    EXPECT_EQ(estado().versao_pendente(), "0.3.0");
    EXPECT_EQ(scripts(), (std::vector<std::string>{anuncio("0.2.0-rc.1+b.7"), anuncio("0.2.0-rc.1+b.7"),
                                                   anuncio("0.3.0")}));
}

TEST_F(Verificacao, IgualMenorOu204EsvaziamSemAnunciar) {
    const std::string atual(VERSAO);
    for (auto preparar : std::vector<std::function<void()>>{
             [&] { publicar(atual); }, [&] { publicar("0.0.0"); }, [&] { publicar(atual + "-rc.9"); },
             [&] {
                 http.rota(ENDPOINT, {204, ""});
             }}) {
        estado().definir_versao_pendente("0.2.0");
        preparar();
        passe_verificacao(*contexto, {});
        EXPECT_EQ(estado().versao_pendente(), std::nullopt);
    }
    EXPECT_TRUE(scripts().empty());
    publicar(atual + "+build.2");  // the build part breaks the tie
    passe_verificacao(*contexto, {});
    EXPECT_EQ(estado().versao_pendente(), atual + "+build.2");
}

TEST_F(Verificacao, FalhaDeixaAVersaoAnteriorEEscreveUmaLinha) {
    struct Caso {
        HttpFalso::Rota rota;
        const char* trecho;
    };
    const Caso casos[] = {
        {{0, "", "Could not connect to server"}, "the update check failed: Could not connect to server"},
        {{503, "ocupado"}, "answered with HTTP status 503"},
        {{404, ""}, "answered with HTTP status 404"},
        {{200, "{nao e json"}, "the update manifest cannot be read: it is not valid JSON"},
        {{200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})"},
         "no entry for the platform linux-x86_64"},
    };
    for (const auto& c : casos) {
        estado().definir_versao_pendente("0.2.0");
        http.rota(ENDPOINT, c.rota);
        CapturaErro captura;
        passe_verificacao(*contexto, {});
        EXPECT_EQ(estado().versao_pendente(), "0.2.0");
        const auto texto = captura.texto();
        EXPECT_TRUE(texto.starts_with("[updater] ")) << texto;
        EXPECT_NE(texto.find(c.trecho), std::string::npos) << texto;
        EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 1) << texto;
        EXPECT_TRUE(texto.ends_with("\n"));
    }
    EXPECT_TRUE(scripts().empty());
}

TEST_F(Verificacao, VersaoHostilNuncaChegaAoScript) {
    for (const char* hostil :
         {"0.2.0\"});alert(1);//", "0.2.0-'+alert(1)+'", "9.9.9 </script>", "0.2.0+\\u2028"}) {
        nlohmann::json m{{"version", hostil},
                         {"platforms", {{"linux-x86_64", {{"url", URL_INSTALADOR}, {"signature", "c2ln"}}}}}};
        http.rota(ENDPOINT, {200, m.dump()});
        CapturaErro captura;
        passe_verificacao(*contexto, {});
        EXPECT_EQ(estado().versao_pendente(), std::nullopt) << hostil;
        EXPECT_TRUE(captura.texto().starts_with("[updater] the update manifest cannot be read"))
            << captura.texto();
    }
    EXPECT_TRUE(scripts().empty());
}

TEST_F(Verificacao, AnuncioSoComOPdvNaJanela) {
    publicar("0.2.0");
    shell.janela_main->endereco = "zozoza://app/index.html";
    passe_verificacao(*contexto, {});
    EXPECT_TRUE(scripts().empty()) << "lost while the start page shows";
    EXPECT_EQ(estado().versao_pendente(), "0.2.0") << "but kept for atualizacao_pendente";
}

TEST_F(Verificacao, SemAtualizadorNadaERelatado) {
    for (auto [host, chave_publica] : {std::pair{"", chave.c_str()}, std::pair{"up.example:8443", ""},
                                       std::pair{"up.example:8443", "bm90IGEga2V5"}}) {
        config.host_atualizacao = host;
        config.chave_publica = chave_publica;
        EXPECT_FALSE(construir_atualizador(contexto->config).ok());
        estado().definir_versao_pendente("0.2.0");
        CapturaErro captura;
        passe_verificacao(*contexto, {});
        EXPECT_EQ(captura.texto(), "");
        EXPECT_EQ(estado().versao_pendente(), "0.2.0");
    }
    EXPECT_TRUE(http.pedidos_feitos().empty());
}

TEST_F(Verificacao, OAtualizadorUsaHttpsOHostEOCaminhoFixo) {
    auto a = construir_atualizador(contexto->config);
    ASSERT_TRUE(a.ok()) << a.erro();
    EXPECT_EQ(a->endpoint, ENDPOINT);
}

// Each pass's start, as the fake server sees it; waits are bounded only to turn a hang into a failure.
struct Passes {
    std::mutex m;
    std::condition_variable mudou;
    std::vector<std::chrono::steady_clock::time_point> inicios;

    void registrar() {
        std::lock_guard t(m);
        inicios.push_back(std::chrono::steady_clock::now());
        mudou.notify_all();
    }
    bool esperar(std::size_t quantos) {
        std::unique_lock t(m);
        return mudou.wait_for(t, std::chrono::minutes(1), [&] { return inicios.size() >= quantos; });
    }
};

// True when `parar` returned: the task's wait ended on the stop, not on its interval.
bool parou(Atualizacao& atualizacao) {
    auto parada = std::async(std::launch::async, [&] { atualizacao.parar(); });
    return parada.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

TEST_F(Verificacao, PrimeiroPasseJaEDepoisACadaIntervaloAteParar) {
    publicar("0.2.0");
    Passes passes;
    http.ao_pedir = [&](const std::string&, std::stop_token) { passes.registrar(); };
    auto facilidades = falsas();
    facilidades.intervalo = std::chrono::seconds(1);
    montar(std::move(facilidades));
    ASSERT_TRUE(atualizacao->iniciar_tarefa(
        [this](std::stop_token parar) { verificar_atualizacoes(*contexto, parar); }, "the update check"));
    ASSERT_TRUE(passes.esperar(2));
    {
        std::lock_guard t(passes.m);
        EXPECT_GE(passes.inicios[1] - passes.inicios[0], std::chrono::milliseconds(990))
            << "the interval runs after the pass";
    }
    EXPECT_TRUE(parou(*atualizacao));
}

TEST_F(Verificacao, PrimeiroPasseSemEsperaEPararCortaOIntervaloLongo) {
    publicar("0.2.0");
    Passes passes;
    http.ao_pedir = [&](const std::string&, std::stop_token) { passes.registrar(); };
    montar(falsas());  // the six-hour interval: a pass seen at all came before it
    ASSERT_TRUE(atualizacao->iniciar_tarefa(
        [this](std::stop_token parar) { verificar_atualizacoes(*contexto, parar); }, "the update check"));
    ASSERT_TRUE(passes.esperar(1)) << "no initial delay";
    EXPECT_TRUE(parou(*atualizacao)) << "a stop ends the six-hour wait";
    EXPECT_EQ(http.pedidos_feitos().size(), 1u);
}

TEST_F(Verificacao, PasseQueLancaEhRelatadoEOLacoContinua) {
    publicar("0.2.0");
    std::atomic<int> passes = 0;
    http.ao_pedir = [&](const std::string&, std::stop_token) {
        if (++passes == 1) throw std::runtime_error("falhou de repente");
    };
    auto facilidades = falsas();
    facilidades.intervalo = std::chrono::seconds(0);
    montar(std::move(facilidades));
    CapturaErro captura;
    ASSERT_TRUE(atualizacao->iniciar_tarefa(
        [this](std::stop_token parar) { verificar_atualizacoes(*contexto, parar); }, "the update check"));
    // A later pass records the version: waited for as such, since stopping mid-pass would cut it.
    for (int i = 0; i < 2000 && !estado().versao_pendente(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    atualizacao->parar();
    EXPECT_TRUE(captura.texto().starts_with("[updater] the update check failed: falhou de repente\n"))
        << captura.texto();
    EXPECT_EQ(estado().versao_pendente(), "0.2.0") << "the next pass ran";
}

TEST(TarefasParaveis, ExcecaoQueEscapaViraUmaLinha) {
    CapturaErro captura;
    // One after the other: the capture's buffer, unlike the real standard error, is not shared safely.
    {
        TarefasParaveis tarefas;
        ASSERT_TRUE(tarefas.iniciar([](std::stop_token) { throw std::runtime_error("boom"); }, "a tarefa x"));
    }  // joined
    {
        TarefasParaveis tarefas;
        ASSERT_TRUE(tarefas.iniciar([](std::stop_token) { throw 42; }, "a tarefa y"));
    }
    const auto texto = captura.texto();
    EXPECT_NE(texto.find("Zozoza PDV: a tarefa x failed: boom\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Zozoza PDV: a tarefa y failed with an unknown exception\n"), std::string::npos)
        << texto;
    TarefasParaveis paradas;
    paradas.parar();
    auto recusada = paradas.iniciar([](std::stop_token) {}, "a tarefa z");
    EXPECT_EQ(recusada.erro(), "a tarefa z cannot start: the program is ending");
}

}  // namespace
}  // namespace zozoza
