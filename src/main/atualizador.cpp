// The updater facility: built from the settings, it checks the manifest, then downloads, verifies and
// hands over to the installer.
#include "main/atualizador.hpp"

#include <algorithm>

#include "base/identidade.hpp"

namespace zozoza {
namespace {

// Only the 2xx range counts, so a redirect status that reaches this point is a failure.
bool sucesso_http(long status) { return status >= 200 && status < 300; }

}  // namespace

// Settings are judged before any network use: an empty host, an empty key or an unreadable key
// means there is no updater at all. The key is decoded once here and travels with the endpoint, so
// each later download is checked against it.
Resultado<Atualizador> construir_atualizador(const Configuracao& config) {
    if (config.host_atualizacao.empty()) return erro("no update host is configured");
    if (config.chave_publica.empty()) return erro("no update public key is configured");
    auto chave = ler_chave_publica(config.chave_publica);
    if (!chave) return erro(chave.erro());
    return Atualizador{"https://" + config.host_atualizacao + std::string(CAMINHO_MANIFESTO), *chave};
}

Resultado<std::optional<Manifesto>> verificar(const Atualizador& atualizador, plataforma::Http& http,
                                              std::stop_token parar) {
    auto resposta = http.obter(atualizador.endpoint, {}, std::move(parar));
    if (!resposta) return erro("the update check failed: " + resposta.erro());
    // 204 means there is no update. It has to be tested before sucesso_http, which would accept it
    // and send a response without content to ler_manifesto.
    if (resposta->status == 204) return std::optional<Manifesto>{};
    if (!sucesso_http(resposta->status))
        return erro("the update check failed: " + atualizador.endpoint + " answered with HTTP status " +
                    std::to_string(resposta->status));
    auto manifesto = ler_manifesto(resposta->corpo, chaves_plataforma());
    if (!manifesto) return erro(manifesto.erro());
    // Parsed once, on the first check that gets this far, because the running program's version
    // does not change.
    static const auto atual = ler_versao(VERSAO);
    // Only a strictly higher version is offered; the same or a lower one gives the same empty
    // result as 204.
    if (comparar_versoes(manifesto->versao, *atual) <= 0) return std::optional<Manifesto>{};
    return std::optional<Manifesto>{std::move(*manifesto)};
}

// The steps go from the cheapest refusal to the one that cannot be undone: address, signature
// text, download, signature check, and only then the hand-over. Each failure returns at once, so
// no later step runs.
Status baixar_e_instalar(const Atualizador& atualizador, const Manifesto& m, const FacilidadesAtualizacao& f,
                         const plataforma::AoReceberBloco& ao_receber, std::stop_token parar) {
    if (!m.url.starts_with("https://")) return erro("the installer address is not an HTTPS URL: " + m.url);
    // Read before the download: a signature that cannot even be read is not worth 100 MB.
    auto assinatura = ler_assinatura(m.assinatura);
    if (!assinatura) return erro("the installer's signature cannot be used: " + assinatura.erro());
    auto resposta = f.http.obter(m.url, ao_receber, std::move(parar));
    if (!resposta) return erro("the installer download failed: " + resposta.erro());
    if (!sucesso_http(resposta->status))
        return erro("the installer download failed: " + m.url + " answered with HTTP status " +
                    std::to_string(resposta->status));
    // The check covers the complete body, and the same bytes in memory go to iniciar_instalador
    // below, so what is started is what was verified.
    if (auto valida = verificar_assinatura(atualizador.chave, *assinatura, resposta->corpo); !valida)
        return erro("the installer's signature is not valid: " + valida.erro());
    // Placed after the last check and before the start, so a failed download or a bad signature
    // returns without the instance having been given up.
    f.liberar_instancia();
    if (auto iniciado = f.iniciar_instalador(resposta->corpo, nome_instalador(m.url)); !iniciado)
        return erro("the installer cannot be started: " + iniciado.erro());
    // Reached only once the installer has started; the return below matters when the function
    // supplied here comes back.
    f.encerrar_processo(0);
    return sucesso();
}

std::string nome_instalador(std::string_view url) {
    auto caminho = url.substr(0, url.find_first_of("?#"));
    // An address ending in a slash leaves an empty name, which gets the fixed one below. With no
    // slash, npos + 1 wraps to 0 and the whole text is taken.
    auto nome = caminho.substr(caminho.find_last_of('/') + 1);
    // Refusing a leading dot rules out "." and ".." as well as hidden files.
    const bool simples = !nome.empty() && nome.size() <= 120 && nome[0] != '.' &&
                         std::all_of(nome.begin(), nome.end(), [](char c) {
                             // Explicit ranges do not depend on the locale; a percent sign, a
                             // backslash or a space leads to the fixed name.
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                    (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
                         });
    return simples ? std::string(nome) : "zozoza-pdv-instalador";
}

}  // namespace zozoza
