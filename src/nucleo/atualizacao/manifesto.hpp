// The update manifest: the release's version and, for this platform, the installer's address and signature.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/resultado.hpp"
#include "nucleo/atualizacao/versao_semantica.hpp"

namespace zozoza {

struct Manifesto {
    VersaoSemantica versao;
    std::string versao_texto;  // `version` exactly as the manifest writes it
    std::optional<std::string> notas;
    std::optional<std::string> data_publicacao;
    std::string plataforma;  // the key of `platforms` whose entry was taken
    std::string url;
    std::string assinatura;  // Base64 of the installer's Minisign signature file
};

// The platform keys this build looks for in `platforms`, in order of preference.
std::span<const std::string_view> chaves_plataforma();

// Reads the manifest JSON; `chaves` are tried in order. Fails with a text that says what is wrong.
Resultado<Manifesto> ler_manifesto(std::string_view corpo, std::span<const std::string_view> chaves);

}  // namespace zozoza
