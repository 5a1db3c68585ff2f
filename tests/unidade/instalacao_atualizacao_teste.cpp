// Installing: the percentage, the branches of `instalar`, the command, and the exit handler's decisions.
#include "atualizacao_teste.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/identidade.hpp"
#include "nucleo/ponte/comandos.hpp"
#include "nucleo/bandeja/menu_bandeja.hpp"

namespace zozoza {
namespace {

using namespace teste;

// Drives installations over fakes, from the page's command or an exit request to the installer's
// start. An install probes Windows' app control, reserves the installing flag, fetches the
// manifest, downloads and verifies the installer, gives up the lock and starts it. The flag keeps
// a second call from doing the work twice. An exit with a version pending is held while that
// install runs in a task, then asked for again. Tests that start tasks wait for them, or stop
// them, before reading what the fakes recorded.
TEST(Percentual, DivisaoPrimeiroTruncadoEPresoAosLimites) {
    struct Caso {
        std::uint64_t recebido, total;
        std::uint32_t esperado;
    };
    // The division comes first, in floating point: 290/1000 times 100 is 28.999..., cut to 28. A
    // zero total gives 0. More than the total is not held at 100, so 1500 of 1000 gives 150; the
    // limit is that of 32 bits: 42949672 times 100 still fits as 4294967200, while 42949673 times
    // 100 would be 4294967300 and stops at 4294967295.
    const Caso casos[] = {
        {0, 0, 0},
        {5, 0, 0},
        {0, 1000, 0},
        {300, 1000, 30},
        {600, 1000, 60},
        {1000, 1000, 100},
        {290, 1000, 28},
        {1, 3, 33},
        {2, 3, 66},
        {999, 1000, 99},
        {1500, 1000, 150},
        {1, 1, 100},
        {UINT64_MAX, UINT64_MAX, 100},
        {UINT64_MAX, 1, 4294967295u},
        {42949672, 1, 4294967200u},
        {42949673, 1, 4294967295u},
    };
    for (const auto& c : casos)
        EXPECT_EQ(percentual(c.recebido, c.total), c.esperado) << c.recebido << "/" << c.total;
}

TEST(NomeInstalador, SoNomesSimplesDoEndereco) {
    // The name is the last part of the path, with the query and fragment cut off. An empty part, a
    // leading dot, a percent sign, shell characters, spaces or accents give the fixed name
    // instead, so text from the address cannot lead out of the download folder.
    const std::pair<const char*, const char*> casos[] = {
        {"https://u.example/v/zozoza-pdv_0.2.0.run", "zozoza-pdv_0.2.0.run"},
        {"https://u.example/v/Setup-0.2.0.exe?sv=2024&sig=a%2Fb#x", "Setup-0.2.0.exe"},
        {"https://u.example/v/", "zozoza-pdv-instalador"},
        {"https://u.example/v/..", "zozoza-pdv-instalador"},
        {"https://u.example/v/.profile", "zozoza-pdv-instalador"},
        {"https://u.example/v/a%2F..%2Fb", "zozoza-pdv-instalador"},
        {"https://u.example/v/$(reboot)", "zozoza-pdv-instalador"},
        {"https://u.example/v/nome com espaço", "zozoza-pdv-instalador"},
    };
    for (auto [url, nome] : casos) EXPECT_EQ(nome_instalador(url), nome) << url;
    // Length counts too: 121 plain letters are refused although every character is acceptable.
    EXPECT_EQ(nome_instalador("https://u.example/" + std::string(121, 'a')), "zozoza-pdv-instalador");
}

class Instalar : public CasoAtualizacao {};

TEST_F(Instalar, InstalaComProgressoPorBloco) {
    publicar("0.2.0", std::string(1000, 'i'));
    // Edits the route that publicar has just set, keeping its body. Pieces of 300, 300 and 400 out
    // of 1000 bring the running total to 300, 600 and 1000, hence 30, 60 and 100 percent.
    http.rotas[URL_INSTALADOR].blocos = {300, 300, 400};
    http.rotas[URL_INSTALADOR].total = 1000;
    auto r = instalar(*contexto, true, {});
    ASSERT_TRUE(r.ok()) << r.erro();
    EXPECT_EQ(scripts(), (std::vector<std::string>{progresso(30), progresso(60), progresso(100)}));
    EXPECT_EQ(eventos_ocorridos(),
              (std::vector<std::string>{"liberar", "iniciar zozoza-pdv-0.2.0.run", "encerrar 0"}))
        << "the lock is given up before the installer starts";
    EXPECT_EQ(instalador, std::string(1000, 'i'));
    EXPECT_EQ(http.pedidos_feitos(), (std::vector<std::string>{ENDPOINT, URL_INSTALADOR}));
    EXPECT_FALSE(atualizacao->instalando()) << "a faked end returns, and the flag comes down";
}

TEST_F(Instalar, ProgressoSoQuandoOPercentualInteiroMuda) {
    publicar("0.2.0", std::string(1000, 'i'));
    http.rotas[URL_INSTALADOR].blocos = {290, 710};
    ASSERT_TRUE(instalar(*contexto, true, {}).ok());
    EXPECT_TRUE(scripts().empty()) << "no stated length, no events";
    // From here on a length is stated, so the silence of the next install comes from its false
    // argument and not from a missing total.
    http.rotas[URL_INSTALADOR].total = 1000;
    ASSERT_TRUE(instalar(*contexto, false, {}).ok());
    EXPECT_TRUE(scripts().empty()) << "the exit-time install is silent";
    // One byte at a time: 1000 chunks, but one event per whole percent, 0 to 100.
    http.rotas[URL_INSTALADOR].blocos = std::vector<std::size_t>(1000, 1);
    // The first byte is 0.1 percent and already reports 0, so 101 events are expected. The
    // rounding seen in Percentual moves some of them by one byte, 29 coming at byte 291 instead of
    // 290, but skips none. Both earlier installs sent nothing, so the recorded scripts belong to
    // this one.
    ASSERT_TRUE(instalar(*contexto, true, {}).ok());
    std::vector<std::string> esperados;
    for (int p = 0; p <= 100; ++p) esperados.push_back(progresso(p));
    EXPECT_EQ(scripts(), esperados);
}

TEST_F(Instalar, TamanhoDiferenteDoDeclaradoEhRecusado) {
    publicar("0.2.0", std::string(1000, 'i'));
    // The fake states 500 bytes yet delivers all 1000. The received count is compared with the
    // stated one, and a mismatch fails the install and removes the partial file.
    http.rotas[URL_INSTALADOR].total = 500;
    auto r = instalar(*contexto, true, {});
    EXPECT_EQ(r.erro(), "the installer download failed: it ended after 1000 of 500 bytes");
    EXPECT_EQ(eventos_ocorridos(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(pasta_download / ARQUIVO_PARCIAL));
}

TEST_F(Instalar, ControleInteligenteRecusaSemTocarEmNada) {
    publicar("0.2.0");
    controle_ativo = true;
    auto r = instalar(*contexto, true, {});
    EXPECT_EQ(r.erro(), "O Controle Inteligente de Aplicativos do Windows bloqueia esta atualização.");
    EXPECT_TRUE(http.pedidos_feitos().empty());
    // Takes the flag by hand to tell the order of the two checks. A call that finds the flag set
    // answers with success, so the failure on the next line shows that the probe ran first.
    ASSERT_TRUE(atualizacao->reservar_instalacao());
    EXPECT_FALSE(instalar(*contexto, true, {}).ok()) << "the probe comes before the flag";
    EXPECT_TRUE(atualizacao->instalando()) << "and leaves it as it was";
}

TEST_F(Instalar, JaInstalandoRespondeSucessoSemFazerNada) {
    publicar("0.2.0");
    // Stands in for an installation already running in another call.
    ASSERT_TRUE(atualizacao->reservar_instalacao());
    EXPECT_TRUE(instalar(*contexto, true, {}).ok());
    EXPECT_TRUE(http.pedidos_feitos().empty());
    EXPECT_TRUE(atualizacao->instalando()) << "the other call's flag stays set";
}

TEST_F(Instalar, VerificacaoNovaDecide) {
    // The pending version is just what was last announced. An install reads the manifest again and
    // goes by that answer, so it may find nothing or, as at the end of this test, a newer release.
    estado().definir_versao_pendente("0.2.0");
    publicar(std::string(VERSAO));  // the version running: nothing to install
    EXPECT_EQ(instalar(*contexto, true, {}).erro(), "Nenhuma atualização disponível.");
    http.rota(ENDPOINT, {204, ""});
    EXPECT_EQ(instalar(*contexto, true, {}).erro(), "Nenhuma atualização disponível.");
    EXPECT_EQ(estado().versao_pendente(), "0.2.0") << "the command leaves the pending version alone";
    // A newer release than the one announced is the one installed.
    publicar("0.3.0");
    ASSERT_TRUE(instalar(*contexto, true, {}).ok());
    EXPECT_EQ(http.pedidos_feitos().back(), URL_INSTALADOR);
}

TEST_F(Instalar, FalhasDevolvemOTextoENadaComeca) {
    // A case changes the routes it needs and leaves the others from the cases before it, so the
    // order of the table matters. The trecho is a part of the error text, not the whole of it.
    struct Caso {
        std::function<void()> preparar;
        const char* trecho;
    };
    const std::string bom = "#!/bin/sh\nexit 0\n";
    const Caso casos[] = {
        {[&] {
             // The third field makes the fake fail as a broken connection would; the status of 0
             // is then not used.
             http.rota(ENDPOINT, {0, "", "Could not resolve host: up.example"});
         },
         "Could not resolve host"},
        {[&] {
             http.rota(ENDPOINT, {500, ""});
         },
         "answered with HTTP status 500"},
        {[&] {
             publicar("0.2.0");
             http.rota(URL_INSTALADOR, {0, "", "Connection reset by peer"});
         },
         "the installer download failed: Connection reset by peer"},
        {[&] {
             publicar("0.2.0");
             http.rota(URL_INSTALADOR, {403, "negado"});
         },
         "answered with HTTP status 403"},
        {[&] {
             publicar("0.2.0", bom);
             http.rota(URL_INSTALADOR, {200, bom + "rm -rf ~\n"});
         },
         "the installer's signature is not valid: the file does not match its signature"},
        {[&] { publicar("0.2.0", bom, "outra"); }, "not with the update key"},
        {[&] {
             // Written by hand because publicar signs what it publishes, and this case needs a
             // signature that cannot be read at all.
             nlohmann::json m{
                 {"version", "0.2.0"},
                 {"platforms", {{"linux-x86_64", {{"url", URL_INSTALADOR}, {"signature", "%%%"}}}}}};
             http.rota(ENDPOINT, {200, m.dump()});
         },
         "the installer's signature cannot be used: invalid signature"},
        {[&] {
             // The address is refused for its scheme, so this entry needs no route for the
             // installer.
             nlohmann::json m{
                 {"version", "0.2.0"},
                 {"platforms", {{"linux-x86_64", {{"url", "http://up.example/i"}, {"signature", "c2ln"}}}}}};
             http.rota(ENDPOINT, {200, m.dump()});
         },
         "not an HTTPS URL"},
    };
    for (const auto& c : casos) {
        c.preparar();
        auto r = instalar(*contexto, true, {});
        ASSERT_FALSE(r.ok()) << c.trecho;
        EXPECT_NE(r.erro().find(c.trecho), std::string::npos) << r.erro();
        EXPECT_FALSE(atualizacao->instalando()) << c.trecho;
    }
    // Checked once after the loop, so it covers all the cases: none of them got as far as giving
    // up the lock.
    EXPECT_TRUE(eventos_ocorridos().empty()) << "nothing released, written or started";
    EXPECT_FALSE(std::filesystem::exists(pasta_download / ARQUIVO_PARCIAL));
    config.chave_publica = "";
    EXPECT_EQ(instalar(*contexto, true, {}).erro(), "no update public key is configured");
}

TEST_F(Instalar, InstaladorQueNaoComecaFalhaComOTextoDoSistema) {
    publicar("0.2.0");
    falha_inicio = true;
    auto r = instalar(*contexto, true, {});
    EXPECT_EQ(r.erro(), "the installer cannot be started: Exec format error (os error 8)");
    // The lock has to be released before the start, so a start that fails leaves this program
    // running without it until "retomar" takes it back.
    EXPECT_EQ(eventos_ocorridos(),
              (std::vector<std::string>{"liberar", "iniciar zozoza-pdv-0.2.0.run", "retomar"}))
        << "the lock is taken back";
    EXPECT_FALSE(atualizacao->instalando());
}

TEST_F(Instalar, DuasChamadasRapidasASegundaRespondeJa) {
    publicar("0.2.0");
    // One promise tells the test that the download was reached, the other lets that download go
    // on. Together they hold the first call at a known point without sleeping.
    std::promise<void> chegou, soltar;
    auto solto = soltar.get_future().share();
    http.ao_pedir = [&, primeira = true](const std::string& url, std::stop_token) mutable {
        // Only the first request for the installer waits. Setting the promise's value a second
        // time would throw.
        if (url != URL_INSTALADOR || !std::exchange(primeira, false)) return;
        chegou.set_value();
        solto.wait();
    };
    // The async policy is needed: a deferred call would not begin until get, and the wait below
    // would never end.
    auto primeira = std::async(std::launch::async, [&] { return instalar(*contexto, true, {}); });
    chegou.get_future().wait();
    EXPECT_TRUE(atualizacao->instalando());
    EXPECT_TRUE(instalar(*contexto, true, {}).ok());
    // Both requests, the manifest and the installer, belong to the first call.
    EXPECT_EQ(http.pedidos_feitos().size(), 2u) << "the second call asked nothing";
    // Has to come before the get below, which would otherwise wait for a download that waits for
    // this.
    soltar.set_value();
    EXPECT_TRUE(primeira.get().ok());
    EXPECT_FALSE(atualizacao->instalando());
}

TEST_F(Instalar, ComandoRespondeDaTarefa) {
    publicar("0.1.0");
    std::promise<plataforma::Resposta> resposta;
    tratar_chamada(*contexto, {PDV_ORIGEM, "main", "instalar_atualizacao", "{}"},
                   [&](plataforma::Resposta r) { resposta.set_value(r); });
    // The answer comes from the installation task, so the test waits for it instead of reading it
    // right after the call.
    auto r = resposta.get_future().get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, "\"Nenhuma atualização disponível.\"");

    publicar("0.2.0");
    // A promise takes one value, so the second call gets its own.
    std::promise<plataforma::Resposta> segunda;
    tratar_chamada(*contexto, {PDV_ORIGEM, "main", "instalar_atualizacao", "{}"},
                   [&](plataforma::Resposta r) { segunda.set_value(r); });
    r = segunda.get_future().get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, "null");
}

TEST_F(Instalar, ComandoQueNaoPodeComecarLargaARespostaEDizPorque) {
    publicar("0.2.0");
    atualizacao->parar();  // the loop has ended: no task starts any more
    CapturaErro captura;
    // The callback will own this pointer alone, and the weak one watches it. Once it has expired,
    // the callback is known to have been destroyed, which is a different thing from not yet having
    // been called.
    auto vivo = std::make_shared<int>(0);
    const std::weak_ptr<int> observado = vivo;
    bool chamada = false;
    // The pointer is moved in, not copied: a copy left in the test would keep it alive and hide
    // whether the callback was dropped.
    instalar_atualizacao(*contexto, [&chamada, v = std::move(vivo)](Status) { chamada = true; });
    EXPECT_FALSE(chamada);
    EXPECT_TRUE(observado.expired()) << "dropped at once, so the bridge settles the page's call";
    EXPECT_EQ(captura.texto(), "[updater] the update installation cannot start: the program is ending\n");
    EXPECT_TRUE(http.pedidos_feitos().empty());
}

TEST_F(Instalar, PendenteEPedidaPeloPdv) {
    // The callback writes to a local by reference, so this command has to answer before
    // tratar_chamada returns, unlike the install command. Without an answer a default reply is
    // read.
    auto chamar = [&] {
        std::optional<plataforma::Resposta> r;
        tratar_chamada(*contexto, {PDV_ORIGEM, "main", "atualizacao_pendente", "{}"}, [&](auto x) { r = x; });
        return r.value_or(plataforma::Resposta{}).json;
    };
    EXPECT_EQ(chamar(), "null");
    estado().definir_versao_pendente("0.2.0-rc.1");
    EXPECT_EQ(chamar(), "\"0.2.0-rc.1\"");
}

class Saida : public CasoAtualizacao {
protected:
    // The installer's download, once begun, waits until it is stopped; the future says it began.
    std::future<void> segurar_download() {
        // Shared because std::function needs a callable that can be copied, and a promise cannot
        // be. It also has to outlive this function, since the download comes later.
        auto chegou = std::make_shared<std::promise<void>>();
        auto comecou = chegou->get_future();
        http.ao_pedir = [chegou](const std::string& url, std::stop_token parar) {
            if (url != URL_INSTALADOR) return;
            // Allowed once: a second installer download through this hook would throw here, so a
            // test that installs again has to clear ao_pedir first. When the loop below sees the
            // stop, the fake reports the transfer as stopped.
            chegou->set_value();
            while (!parar.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        return comecou;
    }
};

TEST_F(Saida, TabelaDeDecisao) {
    struct Caso {
        bool pendente, instalando, controle, segura;
    };
    // The exit is held in one case alone: a version is pending, no installation runs and app
    // control does not block. In the other rows it goes through at once, with the window left
    // visible and nothing requested.
    const Caso casos[] = {
        {false, false, false, false}, {false, true, false, false}, {false, false, true, false},
        {true, true, false, false},   {true, false, true, false},  {true, true, true, false},
        {true, false, false, true},
    };
    for (const auto& c : casos) {
        // Builds the fixture anew for this row, so that requests, exits and flags of the row
        // before are not counted.
        SetUp();
        // With no release to fetch, the held row's install ends at once and asks for the exit
        // again.
        http.rota(ENDPOINT, {204, ""});
        if (c.pendente) estado().definir_versao_pendente("0.2.0");
        if (c.instalando) ASSERT_TRUE(atualizacao->reservar_instalacao());
        controle_ativo = c.controle;
        CapturaErro captura;
        const bool prossegue = ao_pedir_saida(*contexto, 0);
        if (c.segura) EXPECT_TRUE(shell.esperar_saida());
        // Ends the task before the fakes are read, so nothing is still being recorded during the
        // checks below.
        atualizacao->parar();
        const auto rotulo = testing::Message() << "pendente=" << c.pendente << " instalando=" << c.instalando
                                               << " controle=" << c.controle;
        EXPECT_EQ(prossegue, !c.segura) << rotulo;
        EXPECT_EQ(shell.janela_main->pedidos,
                  c.segura ? std::vector<std::string>{"esconder"} : std::vector<std::string>{})
            << rotulo;
        EXPECT_EQ(shell.saidas, c.segura ? std::vector<int>{0} : std::vector<int>{}) << rotulo;
        // The held row asks for the manifest and stops there, as it names no release.
        EXPECT_EQ(http.pedidos_feitos().size(), c.segura ? 1u : 0u) << rotulo;
    }
}

TEST_F(Saida, InstalaEmSilencioEEncerra) {
    publicar("0.2.0", std::string(1000, 'i'));
    http.rotas[URL_INSTALADOR].total = 1000;
    estado().definir_versao_pendente("0.2.0");
    CapturaErro captura;
    // False means that the exit is held: the install goes on in a task, which asks the shell to
    // leave when it is done.
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
    ASSERT_TRUE(shell.esperar_saida());
    atualizacao->parar();
    EXPECT_EQ(eventos_ocorridos(), (std::vector<std::string>{"fechar portas", "liberar",
                                                             "iniciar zozoza-pdv-0.2.0.run", "encerrar 0"}))
        << "the ports are free before the install";
    EXPECT_TRUE(scripts().empty()) << "no progress while hidden";
    EXPECT_EQ(captura.texto(), "");
    // Were the end faked away, the program still leaves with 0 and nothing pending.
    EXPECT_EQ(estado().versao_pendente(), std::nullopt);
    EXPECT_EQ(shell.saidas, std::vector<int>{0});
}

TEST_F(Saida, FalhaEscreveUmaLinhaEsqueceAVersaoESai) {
    for (auto preparar : std::vector<std::function<void()>>{[&] {
                                                                http.rota(ENDPOINT, {204, ""});
                                                            },
                                                            [&] {
                                                                publicar("0.2.0", "a");
                                                                http.rota(URL_INSTALADOR, {200, "b"});
                                                            }}) {
        // The two failures, no release any more and a body that does not match its signature, both
        // start from a fresh fixture.
        SetUp();
        preparar();
        estado().definir_versao_pendente("0.2.0");
        CapturaErro captura;
        EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
        ASSERT_TRUE(shell.esperar_saida());
        atualizacao->parar();
        const auto texto = captura.texto();
        EXPECT_TRUE(texto.starts_with("[updater] ")) << texto;
        EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 1) << texto;
        // Forgetting the version is what lets the program end. Were it still pending, the next
        // exit request would be held for another install, and a lasting failure would keep the
        // program from ever leaving.
        EXPECT_EQ(estado().versao_pendente(), std::nullopt);
        EXPECT_EQ(shell.saidas, std::vector<int>{0});
        EXPECT_TRUE(ao_pedir_saida(*contexto, 0)) << "the exit asked for next goes through";
    }
}

TEST_F(Saida, SemJanelaTambemInstala) {
    publicar("0.2.0");
    estado().definir_versao_pendente("0.2.0");
    // Without a window there is nothing to hide, and the install must not depend on one.
    shell.janela_main.reset();  // the close button destroyed it before the exit request
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
    ASSERT_TRUE(shell.esperar_saida());
    atualizacao->parar();
    EXPECT_EQ(eventos_ocorridos().back(), "encerrar 0");
}

TEST_F(Saida, SairDuranteODownloadDoComandoAbandonaODownload) {
    publicar("0.2.0");
    // The hook has to be in place before the command starts, or the download could finish before
    // the exit is asked for.
    auto chegou = segurar_download();
    estado().definir_versao_pendente("0.2.0");
    std::promise<Status> resposta;
    instalar_atualizacao(*contexto, [&](Status s) { resposta.set_value(s); });
    chegou.wait();
    EXPECT_TRUE(ao_pedir_saida(*contexto, 0)) << "an installation runs: the exit proceeds";
    // Stops the held download through its stop token. The command's callback still gets an answer,
    // a failure, and the lock was never given up.
    atualizacao->parar();  // what start-up does once the loop has ended
    EXPECT_FALSE(resposta.get_future().get().ok());
    EXPECT_TRUE(eventos_ocorridos().empty());
}

TEST_F(Saida, OutraPartidaCancelaAInstalacaoNaSaidaEAJanelaVolta) {
    publicar("0.2.0");
    estado().definir_versao_pendente("0.2.0");
    auto chegou = segurar_download();
    shell.janela_main.reset();  // closed: that is what asked for the exit
    CapturaErro captura;
    // Taken before the request, so a deadline counted from it can come out slightly late; the
    // second of slack below allows for that.
    const auto pedida = std::chrono::steady_clock::now();
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
    chegou.wait();
    // A second start of the program means that it is wanted again, so the install at exit is
    // called off and a window is made.
    ao_iniciar_outra_vez(*contexto);
    ASSERT_TRUE(shell.janela_main) << "a new window";
    EXPECT_EQ(shell.janela_main->pedidos, (std::vector<std::string>{"mostrar", "desminimizar", "focar"}));
    auto terminou = [&] { return !atualizacao->instalacao_em_curso(); };
    // Polls every 5 ms, for at most 30 seconds, because a called-off install asks for no exit that
    // could be waited on.
    for (int i = 0; i < 6000 && !terminou(); ++i)  // until the called-off task has ended
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(atualizacao->instalando());
    EXPECT_TRUE(shell.saidas.empty()) << "the program runs on";
    EXPECT_EQ(estado().versao_pendente(), "0.2.0") << "and the next exit tries again";
    EXPECT_EQ(captura.texto(), "") << "a call-off is no failure";
    EXPECT_EQ(eventos_ocorridos(), std::vector<std::string>{"fechar portas"});
    // The whole install at exit had its deadline: the check's and the download's.
    for (const auto& pedido : http.pedidos_inteiros)
        EXPECT_LE(pedido.prazo - pedida, PRAZO_INSTALACAO_SAIDA + std::chrono::seconds(1)) << pedido.url;
    // The hook would hold the next download until a stop and set its promise twice. The task has
    // ended, so nothing is reading the hook while it is replaced.
    http.ao_pedir = nullptr;
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
    ASSERT_TRUE(shell.esperar_saida());
    EXPECT_EQ(eventos_ocorridos().back(), "encerrar 0");
}

TEST_F(Saida, AbrirPelaBandejaTambemCancelaAInstalacaoNaSaida) {
    publicar("0.2.0");
    estado().definir_versao_pendente("0.2.0");
    auto chegou = segurar_download();
    shell.janela_main.reset();
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
    chegou.wait();
    // The tray's entry has to call off the install just as a second start does; otherwise the
    // program would end under the window just opened.
    tratar_menu(*contexto, "abrir");
    EXPECT_TRUE(shell.janela_main) << "a new window";
    for (int i = 0; i < 6000 && atualizacao->instalando(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(atualizacao->instalando());
    EXPECT_TRUE(shell.saidas.empty()) << "the program runs on";
    EXPECT_EQ(estado().versao_pendente(), "0.2.0");
    http.ao_pedir = nullptr;
}

TEST_F(Saida, SaidaPedidaEnquantoACanceladaTerminaInstalaDepois) {
    publicar("0.2.0");
    estado().definir_versao_pendente("0.2.0");
    std::promise<void> chegou, soltar;
    auto solto = soltar.get_future().share();
    // Ignores the stop token, so the transfer outlasts its cancellation until the test lets go.
    // That opens the gap in which the second exit request arrives.
    http.ao_pedir = [&, primeira = true](const std::string& url, std::stop_token) mutable {
        if (url != URL_INSTALADOR || !std::exchange(primeira, false)) return;
        chegou.set_value();
        solto.wait();  // the called-off transfer is slow to end
    };
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
    chegou.get_future().wait();
    ao_iniciar_outra_vez(*contexto);
    // Letting this exit through would skip the pending update, and installing at once would
    // overlap with the transfer still ending.
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0)) << "held, though the called-off install still runs";
    soltar.set_value();
    ASSERT_TRUE(shell.esperar_saida()) << "the exit is asked for again once the called-off install ended";
    EXPECT_EQ(estado().versao_pendente(), "0.2.0");
    // The shell brings that request to the handler, which now installs.
    EXPECT_FALSE(ao_pedir_saida(*contexto, 0));
    // An exit request is already on record from before, so the wait is for the last event of the
    // install itself.
    for (int i = 0; i < 6000 && (eventos_ocorridos().empty() || eventos_ocorridos().back() != "encerrar 0");
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    atualizacao->parar();
    // Three exit requests leave two port closings: the middle one merely waited for the cancelled
    // install to end. That cancelled install left neither a release of the lock nor a start.
    EXPECT_EQ(eventos_ocorridos(), (std::vector<std::string>{"fechar portas", "fechar portas", "liberar",
                                                             "iniciar zozoza-pdv-0.2.0.run", "encerrar 0"}));
}

TEST_F(Saida, SemOutraInstalacaoNaSaidaAOutraPartidaSoMostraAJanela) {
    ao_iniciar_outra_vez(*contexto);
    EXPECT_FALSE(shell.criada) << "the window exists: none is made";
    EXPECT_EQ(shell.janela_main->pedidos, (std::vector<std::string>{"mostrar", "desminimizar", "focar"}));
}

}  // namespace
}  // namespace zozoza
