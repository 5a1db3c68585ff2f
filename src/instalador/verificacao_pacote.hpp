// What the privileged update step accepts: a .deb signed by the release key for this package, whose
// fields match what the signature says, and only above the installed version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.hpp"
#include "nucleo/atualizacao/assinatura.hpp"

namespace zozoza::instalador {

inline constexpr std::string_view PACOTE = "zozoza-pdv";
// The platform key a release signs its .deb with (the installer itself is signed for "linux-x86_64").
inline constexpr std::string_view PLATAFORMA_DEB = "linux-x86_64-deb";

// What the signature argument vouches for, judged before any byte of the file is read: the key id, the
// global signature over the trusted comment, and that comment exactly "zozoza-pdv <version>
// linux-x86_64-deb" with a plain version in the middle. The file is then fed to `verificacao` as it
// arrives. Only the prehashed algorithm is taken (the legacy one needs the whole file in memory).
struct AssinaturaPacote {
    std::string versao;
    VerificacaoEmFluxo verificacao;
};
Resultado<AssinaturaPacote> conferir_assinatura_pacote(const ChavePublica& chave,
                                                       std::string_view assinatura_base64);

// The same check with the whole file at hand: the version the signature vouches for.
Resultado<std::string> versao_assinada(const ChavePublica& chave, std::string_view assinatura_base64,
                                       std::string_view conteudo);

// The error text of a file that does not match its signature.
std::string texto_assinatura_invalida(const std::string& motivo);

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
