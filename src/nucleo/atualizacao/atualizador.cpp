// The updater facility: built from the settings, it checks the manifest, then downloads, verifies and
// hands over to the installer.
#include "nucleo/atualizacao/atualizador.hpp"

#include <algorithm>

#include "base/identidade.hpp"

namespace zozoza {
namespace {

// Turns the settings into an updater, asks its host for a manifest and takes a newer release from
// download to a started installer. The endpoint and key built first serve both later steps, and
// the manifest that the check returns supplies the address and signature for the install. Failures
// travel back as texts, and only a failed installer start is marked as final for that release.
bool sucesso_http(long status) { return status >= 200 && status < 300; }

// The manifest's answer, held in memory: the transfer's cap keeps it small.
struct Recolha final : plataforma::ReceptorHttp {
    long status = 0;
    std::string corpo;
    // Accepts any status, so the transfer itself does not fail on one; `verificar` judges the
    // stored value afterwards.
    Status cabecalho(const plataforma::CabecalhoHttp& c) override {
        status = c.status;
        return sucesso();
    }
    Status bloco(std::string_view dados) override {
        corpo.append(dados);
        return sucesso();
    }
};

}  // namespace

Resultado<Atualizador> construir_atualizador(const Configuracao& config) {
    if (config.host_atualizacao.empty()) return erro("no update host is configured");
    if (config.chave_publica.empty()) return erro("no update public key is configured");
    auto chave = ler_chave_publica(config.chave_publica);
    if (!chave) return erro(chave.erro());
    // The setting is joined on as it is, so it must be a bare host, without a scheme or a trailing
    // slash.
    return Atualizador{"https://" + config.host_atualizacao + std::string(CAMINHO_MANIFESTO), *chave};
}

Resultado<std::optional<Manifesto>> verificar(const Atualizador& atualizador, plataforma::Http& http,
                                              std::stop_token parar,
                                              std::chrono::steady_clock::time_point prazo) {
    // A caller can shorten the limit but not extend it: with 120 s left the check still gets 60 s,
    // with 10 s left it gets 10 s.
    prazo = std::min(prazo, std::chrono::steady_clock::now() + PRAZO_VERIFICACAO);
    Recolha recolha;
    auto feito =
        http.transferir({atualizador.endpoint, LIMITE_MANIFESTO, prazo, 0, {}}, recolha, std::move(parar));
    if (!feito) return erro("the update check failed: " + feito.erro());
    // Must come before the general success test: 204 lies within 200 to 299, and its empty body
    // would otherwise go to the manifest parser.
    if (recolha.status == 204) return std::optional<Manifesto>{};
    if (!sucesso_http(recolha.status))
        return erro("the update check failed: " + atualizador.endpoint + " answered with HTTP status " +
                    std::to_string(recolha.status));
    auto manifesto = ler_manifesto(recolha.corpo, chaves_plataforma());
    if (!manifesto) return erro(manifesto.erro());
    // Parsed on the first check that gets this far and then kept; `VERSAO` has to be a valid
    // version, since the result is dereferenced just below.
    static const auto atual = ler_versao(VERSAO);
    if (comparar_versoes(manifesto->versao, *atual) <= 0) return std::optional<Manifesto>{};
    return std::optional<Manifesto>{std::move(*manifesto)};
}

Status baixar_e_instalar(const Atualizador& atualizador, const Manifesto& m, const FacilidadesAtualizacao& f,
                         const AoProgredir& ao_progredir, std::stop_token parar,
                         std::chrono::steady_clock::time_point prazo, bool* definitiva) {
    // Used only for a failure that a new try would repeat; the plain `erro` returns leave
    // `definitiva` false, so the release may be tried again.
    auto recusar = [definitiva](std::string motivo) {
        if (definitiva) *definitiva = true;
        return erro(std::move(motivo));
    };
    if (definitiva) *definitiva = false;
    if (!m.url.starts_with("https://")) return erro("the installer address is not an HTTPS URL: " + m.url);
    // All that can be judged without the file comes first: a signature that cannot hold, or one made
    // for another release or platform, is not worth 100 MB.
    auto assinatura = ler_assinatura(m.assinatura);
    if (!assinatura) return erro("the installer's signature cannot be used: " + assinatura.erro());
    // Only whether a check can begin matters here, and the object is dropped; the download starts
    // its own over the real bytes.
    if (auto global = VerificacaoEmFluxo::iniciar(atualizador.chave, *assinatura); !global)
        return erro(std::string(TEXTO_ASSINATURA_INVALIDA) + global.erro());
    if (auto comentario = conferir_comentario_release(*assinatura, m.versao_texto, m.plataforma); !comentario)
        return erro(std::string(TEXTO_ASSINATURA_INVALIDA) + comentario.erro());
    PedidoDownload pedido{m.url, m.assinatura,    atualizador.chave, *assinatura, f.limite_instalador,
                          prazo, f.pasta_download};
    auto arquivo = baixar_instalador(f.http, pedido, ao_progredir, parar);
    if (!arquivo) return erro(arquivo.erro());
    // The last moment a stop (the program ending, a later start taking the window back) can be honoured.
    if (parar.stop_requested()) return erro("the installation was stopped before the installer started");
    // From here the instance lock is given up, so the failure path below has to take it back
    // before it returns.
    f.liberar_instancia();
    if (auto iniciado = f.iniciar_instalador(*arquivo, nome_instalador(m.url)); !iniciado) {
        f.retomar_instancia();
        return recusar("the installer cannot be started: " + iniciado.erro());
    }
    f.encerrar_processo(0);
    return sucesso();
}

std::string nome_instalador(std::string_view url) {
    auto caminho = url.substr(0, url.find_first_of("?#"));
    auto nome = caminho.substr(caminho.find_last_of('/') + 1);
    // The name becomes a file name on disk, so separators, spaces and "%" are refused, as is a
    // leading dot, which also rules out "..". An address ending in "/" gives an empty name and
    // takes the fixed one.
    const bool simples = !nome.empty() && nome.size() <= 120 && nome[0] != '.' &&
                         std::all_of(nome.begin(), nome.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                    (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
                         });
    return simples ? std::string(nome) : "zozoza-pdv-instalador";
}

}  // namespace zozoza
