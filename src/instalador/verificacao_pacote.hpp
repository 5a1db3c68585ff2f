// What the privileged update step accepts: a .deb signed by the release key for this package, whose
// fields match what the signature says, and only above the installed version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.hpp"
#include "main/assinatura.hpp"

namespace zozoza::instalador {

inline constexpr std::string_view PACOTE = "zozoza-pdv";
// The platform key a release signs its .deb with (the installer itself is signed for "linux-x86_64").
inline constexpr std::string_view PLATAFORMA_DEB = "linux-x86_64-deb";

// The version the signature vouches for: the file's signature holds for `chave`, and its trusted comment
// is exactly "zozoza-pdv <version> linux-x86_64-deb" with a plain version in the middle.
Resultado<std::string> versao_assinada(const ChavePublica& chave, std::string_view assinatura_base64,
                                       std::string_view conteudo);

struct CamposPacote {
    std::string pacote;
    std::string versao;
};

// "a is above b" in the package manager's own ordering.
using VersaoAcima = std::function<bool(const std::string& a, const std::string& b)>;

// The package is zozoza-pdv at the signed version, and that version is above the installed one
// (nothing installed is refused too: this door only updates).
Status conferir_pacote(const CamposPacote& campos, const std::string& versao_assinada,
                       const std::optional<std::string>& versao_instalada, const VersaoAcima& acima);

}  // namespace zozoza::instalador
