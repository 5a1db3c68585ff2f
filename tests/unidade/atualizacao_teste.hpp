// The fixture of the self-update's unit tests: a fake update host with a release signed by minisign.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "falsos.hpp"
#include "nucleo/atualizacao/atualizacao.hpp"
#include "nucleo/atualizacao/instalacao_atualizacao.hpp"
#include "nucleo/atualizacao/verificacao_atualizacoes.hpp"
#include "minisign_teste.hpp"

namespace zozoza::teste {

inline constexpr const char* PDV_ORIGEM = "https://pdv.zozoza.com.br";
inline constexpr const char* ENDPOINT = "https://up.example:8443/zozoza-pdv/latest.json";
inline constexpr const char* URL_INSTALADOR = "https://up.example:8443/v/zozoza-pdv-0.2.0.run?sv=1";

// Whatever is written to std::cerr while it lives.
class CapturaErro {
public:
    CapturaErro() : anterior_(std::cerr.rdbuf(texto_.rdbuf())) {}
    ~CapturaErro() { std::cerr.rdbuf(anterior_); }
    std::string texto() const { return texto_.str(); }

private:
    std::ostringstream texto_;
    std::streambuf* anterior_;
};

// The fake shell, plus a wait for the exit request a background task posts: run on this thread, the
// loop's, as it arrives.
struct ShellSaida : ShellFalso {
    bool esperar_saida() {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (saidas.empty() && std::chrono::steady_clock::now() < limite)
            rodar_postadas(std::chrono::milliseconds(100));
        return !saidas.empty();
    }
};

class CasoAtualizacao : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ms = new Minisign();
        chave = ms->gerar("release");
        ms->gerar("outra");
    }
    static void TearDownTestSuite() { delete ms; }

    // Each test has a fresh update object, so it starts with nothing pending and nothing installing.
    void SetUp() override {
        config.origem_pdv = PDV_ORIGEM;
        config.host_atualizacao = "up.example:8443";
        config.chave_publica = chave;
        pasta_download = ms->pasta() / ("download-" + std::to_string(++downloads));
        montar(falsas());
        shell.janela_main.emplace();
        shell.saidas.clear();
        shell.janela_main->endereco = std::string(PDV_ORIGEM) + "/computador";
    }
    void TearDown() override { atualizacao->parar(); }

    // The fakes each test starts with; a test that wants others changes them and builds anew (`montar`).
    FacilidadesAtualizacao falsas() {
        return FacilidadesAtualizacao{
            .http = http,
            .controle_inteligente_ativo = [this] { return controle_ativo; },
            .liberar_instancia = [this] { registrar("liberar"); },
            .retomar_instancia = [this] { registrar("retomar"); },
            .iniciar_instalador = [this](const std::filesystem::path& arquivo,
                                         const std::string& nome) -> Status {
                registrar("iniciar " + nome);
                std::lock_guard trava(mutex);
                instalador = ler_arquivo(arquivo);
                if (falha_inicio) return erro("Exec format error (os error 8)");
                return sucesso();
            },
            .encerrar_processo = [this](int codigo) { registrar("encerrar " + std::to_string(codigo)); },
            .pasta_download = pasta_download,
            .fechar_portas = [this] { registrar("fechar portas"); }};
    }
    // The update object and the context that reaches it, made anew.
    void montar(FacilidadesAtualizacao facilidades) {
        contexto.reset();
        atualizacao = std::make_unique<Atualizacao>(std::move(facilidades));
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        contexto->atualizacao = *atualizacao;
    }

    EstadoAtualizacao& estado() { return atualizacao->estado(); }

    // The manifest offers `versao`, whose installer is `conteudo` signed by `chave_assinante` for
    // `comentario` (by default, that version on this platform).
    void publicar(const std::string& versao, const std::string& conteudo = "#!/bin/sh\nexit 0\n",
                  const std::string& chave_assinante = "release", std::string comentario = "") {
        if (comentario.empty()) comentario = "zozoza-pdv " + versao + " linux-x86_64";
        const auto assinatura = ms->assinar(chave_assinante, conteudo, false, comentario);
        nlohmann::json m{
            {"version", versao},
            {"platforms", {{"linux-x86_64", {{"url", URL_INSTALADOR}, {"signature", assinatura}}}}}};
        http.rota(ENDPOINT, {200, m.dump()});
        http.rota(URL_INSTALADOR, {200, conteudo});
    }

    void registrar(const std::string& e) {
        std::lock_guard trava(mutex);
        eventos.push_back(e);
    }
    std::vector<std::string> eventos_ocorridos() {
        std::lock_guard trava(mutex);
        return eventos;
    }
    std::vector<std::string> scripts() const {
        return shell.janela_main ? shell.janela_main->scripts : std::vector<std::string>{};
    }
    static std::string progresso(int p) {
        return "window.dispatchEvent(new CustomEvent('zozoza-pdv-progresso', { detail: " + std::to_string(p) +
               " }))";
    }

    static inline Minisign* ms = nullptr;
    static inline std::string chave;

    HttpFalso http;
    ShellSaida shell;
    AutostartFalso autostart;
    Configuracao config;
    bool controle_ativo = false;
    std::filesystem::path pasta_download;
    int downloads = 0;
    bool falha_inicio = false;
    std::mutex mutex;  // guards eventos and instalador
    std::vector<std::string> eventos;
    std::string instalador;
    std::unique_ptr<Atualizacao> atualizacao;
    std::optional<Contexto> contexto;
};

}  // namespace zozoza::teste
