// The update manifest: the release's version and, for this platform, the installer's address and signature.
#include "nucleo/atualizacao/manifesto.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace zozoza {
namespace {

using nlohmann::json;

// Quoted and escaped, so a hostile text cannot break the line it is reported in.
std::string citar(const std::string& t) {
    return json(t).dump(-1, ' ', true, json::error_handler_t::replace);
}

// A missing field and a null one both leave destino as it was; a value of another type is an
// error, which makes ler_manifesto refuse the whole manifest.
Status ler_opcional(const json& obj, const char* nome, std::optional<std::string>& destino) {
    auto it = obj.find(nome);
    if (it == obj.end() || it->is_null()) return sucesso();
    if (!it->is_string()) return erro(std::string("\"") + nome + "\" is not a text");
    destino = it->get<std::string>();
    return sucesso();
}

// `onde` is the subject of the message: "it" gives: it has no "version" text. An empty string
// counts as present and is returned.
Resultado<std::string> ler_texto(const json& obj, const std::string& onde, const char* nome) {
    auto it = obj.find(nome);
    if (it == obj.end() || !it->is_string()) return erro(onde + " has no \"" + nome + "\" text");
    return it->get<std::string>();
}

Status ler_entrada(const json& plataformas, std::span<const std::string_view> chaves, Manifesto& m) {
    for (auto chave : chaves) {
        auto it = plataformas.find(std::string(chave));
        // Only an absent key moves on to the next one. The first key present decides, so a
        // malformed windows-x86_64-nsis entry fails the reading even when windows-x86_64 is
        // complete.
        if (it == plataformas.end()) continue;
        const std::string onde = "the entry " + std::string(chave);
        if (!it->is_object()) return erro(onde + " is not an object");
        auto url = ler_texto(*it, onde, "url");
        if (!url) return erro(url.erro());
        auto assinatura = ler_texto(*it, onde, "signature");
        if (!assinatura) return erro(assinatura.erro());
        // Written only once both texts have been read, so a failed entry leaves m untouched.
        m.plataforma = chave;
        m.url = std::move(*url);
        m.assinatura = std::move(*assinatura);
        return sucesso();
    }
    std::string nomes;
    for (auto chave : chaves) nomes += (nomes.empty() ? "" : " or ") + std::string(chave);
    return erro("it has no entry for the platform " + nomes);
}

}  // namespace

std::span<const std::string_view> chaves_plataforma() {
#if defined(_WIN32)
    // Static storage, because the returned span only points at the array and must outlive this
    // call.
    static constexpr std::array<std::string_view, 2> chaves{"windows-x86_64-nsis", "windows-x86_64"};
#else
    static constexpr std::array<std::string_view, 1> chaves{"linux-x86_64"};
#endif
    return chaves;
}

Resultado<Manifesto> ler_manifesto(std::string_view corpo, std::span<const std::string_view> chaves) {
    auto falha = [](const std::string& t) { return erro("the update manifest cannot be read: " + t); };
    // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
    // tested before anything else.
    auto obj = json::parse(corpo, nullptr, false);
    if (obj.is_discarded()) return falha("it is not valid JSON");
    if (!obj.is_object()) return falha("it is not a JSON object");
    Manifesto m;
    auto versao = ler_texto(obj, "it", "version");
    if (!versao) return falha(versao.erro());
    auto lida = ler_versao(*versao);
    if (!lida) return falha("the version " + citar(*versao) + " is not a semantic version: " + lida.erro());
    m.versao = std::move(*lida);
    // Moved last: the error message above still quotes the text, and ler_versao reads it through a
    // view.
    m.versao_texto = std::move(*versao);
    // Each field name is paired with a pointer to its destination, so both optional texts go
    // through the same check.
    for (auto [nome, destino] : {std::pair{"notes", &m.notas}, std::pair{"pub_date", &m.data_publicacao}})
        if (auto v = ler_opcional(obj, nome, *destino); !v) return falha(v.erro());
    auto plataformas = obj.find("platforms");
    if (plataformas == obj.end() || !plataformas->is_object()) return falha("it has no \"platforms\" object");
    if (auto e = ler_entrada(*plataformas, chaves, m); !e) return falha(e.erro());
    return m;
}

}  // namespace zozoza
