// The trusted comment of a release file: the one fixed form that binds a signature to a release and a
// platform, for every build (a build that cannot verify signatures still reads and names it).
#include <algorithm>

#include "nucleo/atualizacao/assinatura.hpp"
#include "nucleo/atualizacao/versao_semantica.hpp"

namespace zozoza {
namespace {

bool chave_plataforma_valida(std::string_view t) {
    return !t.empty() && t.size() <= 64 && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Printable ASCII only, so a hostile comment cannot break the line it is reported in.
std::string citar(std::string_view t) {
    std::string r = "\"";
    for (char c : t.substr(0, 200)) r += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? c : '?';
    return r + (t.size() > 200 ? "...\"" : "\"");
}

}  // namespace

std::string montar_comentario_release(std::string_view versao, std::string_view plataforma) {
    return std::string(PRODUTO_COMENTARIO) + " " + std::string(versao) + " " + std::string(plataforma);
}

Resultado<ComentarioRelease> ler_comentario_release(std::string_view comentario) {
    auto falha = [&](const std::string& porque) {
        return erro("the trusted comment " + citar(comentario) + " is not \"" +
                    std::string(PRODUTO_COMENTARIO) + " <version> <platform>\": " + porque);
    };
    const auto primeiro = comentario.find(' ');
    if (primeiro == std::string_view::npos || comentario.substr(0, primeiro) != PRODUTO_COMENTARIO)
        return falha("it does not start with \"" + std::string(PRODUTO_COMENTARIO) + " \"");
    const auto resto = comentario.substr(primeiro + 1);
    const auto segundo = resto.find(' ');
    if (segundo == std::string_view::npos) return falha("it has no platform");
    ComentarioRelease c{std::string(resto.substr(0, segundo)), std::string(resto.substr(segundo + 1))};
    auto versao = ler_versao(c.versao);
    if (!versao) return falha("the version is not a semantic version: " + versao.erro());
    if (!chave_plataforma_valida(c.plataforma)) return falha("the platform is not a platform key");
    return c;
}

Status conferir_comentario_release(const AssinaturaMinisign& assinatura, std::string_view versao,
                                   std::string_view plataforma) {
    auto lido = ler_comentario_release(assinatura.comentario_confiavel);
    if (!lido) return erro(lido.erro());
    if (lido->versao != versao || lido->plataforma != plataforma)
        return erro("it was signed for " + montar_comentario_release(lido->versao, lido->plataforma) +
                    ", not for " + montar_comentario_release(versao, plataforma));
    return sucesso();
}

}  // namespace zozoza
