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

struct VerificacaoEmFluxo::Estado {};

Resultado<VerificacaoEmFluxo> VerificacaoEmFluxo::iniciar(const ChavePublica&, const AssinaturaMinisign&) {
    return erro(SEM_VERIFICACAO);
}

VerificacaoEmFluxo::VerificacaoEmFluxo(std::unique_ptr<Estado> estado) : estado_(std::move(estado)) {}
VerificacaoEmFluxo::VerificacaoEmFluxo(VerificacaoEmFluxo&&) noexcept = default;
VerificacaoEmFluxo& VerificacaoEmFluxo::operator=(VerificacaoEmFluxo&&) noexcept = default;
VerificacaoEmFluxo::~VerificacaoEmFluxo() = default;

void VerificacaoEmFluxo::acrescentar(std::string_view) {}

Status VerificacaoEmFluxo::concluir() { return erro(SEM_VERIFICACAO); }

}  // namespace zozoza
