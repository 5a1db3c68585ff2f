// Signature checks where no Ed25519 library can be had (the Windows cross build): every key and
// signature is refused, so no installer is ever accepted unverified.
#include "main/assinatura.hpp"

namespace zozoza {
namespace {

constexpr const char* SEM_VERIFICACAO =
    "this build cannot verify Minisign signatures (no Ed25519 library), so it installs no update";

}  // namespace

Resultado<ChavePublica> ler_chave_publica(std::string_view) { return erro(SEM_VERIFICACAO); }

Resultado<AssinaturaMinisign> ler_assinatura(std::string_view) { return erro(SEM_VERIFICACAO); }

Status verificar_assinatura(const ChavePublica&, const AssinaturaMinisign&, std::string_view) {
    return erro(SEM_VERIFICACAO);
}

}  // namespace zozoza
