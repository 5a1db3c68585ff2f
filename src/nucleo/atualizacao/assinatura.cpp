// Minisign signatures: reading their files and verifying a file with libsodium.
#include "nucleo/atualizacao/assinatura.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace zozoza {
namespace {

using minisign::COMENTARIO;
using minisign::copiar;
using minisign::decodificar;
using minisign::iniciar_sodium;
using minisign::linhas;

// Parses a Base64-wrapped four-line signature into its binary fields, then checks a file against
// it with an Ed25519 key. The check runs either over the whole content at once or block by block
// through a hash kept between calls. Both routes compare key ids first, which also starts
// libsodium, and both check the file signature and the global signature. The streaming route
// checks the global one at the start and the file's at the end, so its bytes are proven only once
// `concluir` succeeds.
constexpr std::string_view COMENTARIO_CONFIAVEL = "trusted comment: ";

// The returned views point into `texto`, which the caller owns, so it must outlive them and stay
// unchanged.
Resultado<std::vector<std::string_view>> ler_arquivo(std::string_view base64, std::size_t quantas,
                                                     std::string& texto) {
    auto decodificado = decodificar(base64);
    if (!decodificado) return erro("it is not Base64");
    texto = std::move(*decodificado);
    auto l = linhas(texto);
    if (l.size() != quantas) return erro("it does not have " + std::to_string(quantas) + " lines");
    if (!l[0].starts_with(COMENTARIO)) return erro("its first line is not an untrusted comment");
    return l;
}

// The key id and the global signature over the file signature and the trusted comment: what can be
// checked without the file.
Status verificar_id(const ChavePublica& chave, const AssinaturaMinisign& a) {
    if (!iniciar_sodium()) return erro("the signature cannot be verified: libsodium did not start");
    // Comparing ids only picks a clearer message for a wrong key; the proof is in the signature
    // checks.
    if (a.id != chave.id)
        return erro("the signature was made with key " + texto_id_chave(a.id) + ", not with the update key " +
                    texto_id_chave(chave.id));
    return sucesso();
}

Status verificar_global(const ChavePublica& chave, const AssinaturaMinisign& a) {
    // The signed message is the 64 raw signature bytes followed directly by the comment without
    // its prefix: a 30-byte comment gives 94 bytes.
    std::string global(reinterpret_cast<const char*>(a.assinatura.data()), a.assinatura.size());
    global += a.comentario_confiavel;
    if (crypto_sign_verify_detached(a.global.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), chave.chave.data()) != 0)
        return erro("the trusted comment does not match its signature");
    return sucesso();
}

}  // namespace

Resultado<AssinaturaMinisign> ler_assinatura(std::string_view base64) {
    std::string texto;
    auto l = ler_arquivo(base64, 4, texto);
    if (!l) return erro("invalid signature: " + l.erro());
    auto bytes = decodificar((*l)[1]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature, hence the offsets 0, 2 and 10
    // below. The exact size makes those reads stay in range.
    if (!bytes || bytes->size() != 74) return erro("invalid signature: the signature line cannot be read");
    AssinaturaMinisign a;
    if (bytes->compare(0, 2, "ED") == 0) {
        a.prehash = true;
    } else if (bytes->compare(0, 2, "Ed") == 0) {
        a.prehash = false;
    } else {
        return erro("invalid signature: unsupported signature algorithm");
    }
    copiar(a.id, *bytes, 2);
    copiar(a.assinatura, *bytes, 10);
    if (!(*l)[2].starts_with(COMENTARIO_CONFIAVEL))
        return erro("invalid signature: its third line is not a trusted comment");
    // Copied, because the view dies with the local `texto`.
    a.comentario_confiavel = std::string((*l)[2].substr(COMENTARIO_CONFIAVEL.size()));
    auto global = decodificar((*l)[3]);
    if (!global || global->size() != 64)
        return erro("invalid signature: the global signature line cannot be read");
    copiar(a.global, *global, 0);
    return a;
}

// Returns the first failure in the order key id, file, global signature; success needs all three.
Status verificar_assinatura(const ChavePublica& chave, const AssinaturaMinisign& a,
                            std::string_view conteudo) {
    if (auto id = verificar_id(chave, a); !id) return id;
    const auto* dados = reinterpret_cast<const unsigned char*>(conteudo.data());
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    std::size_t tamanho = conteudo.size();
    // With prehash the signed message is the 64-byte unkeyed hash, otherwise the content itself;
    // `dados` and `tamanho` must change together.
    if (a.prehash) {
        crypto_generichash(hash.data(), hash.size(), dados, conteudo.size(), nullptr, 0);
        dados = hash.data();
        tamanho = hash.size();
    }
    if (crypto_sign_verify_detached(a.assinatura.data(), dados, tamanho, chave.chave.data()) != 0)
        return erro("the file does not match its signature");
    return verificar_global(chave, a);
}

// Holds its own copies of key and signature, so the arguments of `iniciar` may go away while
// blocks still arrive.
struct VerificacaoEmFluxo::Estado {
    ChavePublica chave;
    std::array<unsigned char, 64> assinatura{};
    crypto_generichash_state hash{};
    bool concluida = false;
};

Resultado<VerificacaoEmFluxo> VerificacaoEmFluxo::iniciar(const ChavePublica& chave,
                                                          const AssinaturaMinisign& a) {
    if (auto id = verificar_id(chave, a); !id) return erro(id.erro());
    if (auto global = verificar_global(chave, a); !global) return erro(global.erro());
    if (!a.prehash)
        return erro(
            "the legacy algorithm Ed (minisign -l) signs the file itself, which cannot be checked as "
            "it arrives; installers are signed with minisign's default, ED");
    auto estado = std::make_unique<Estado>();
    estado->chave = chave;
    estado->assinatura = a.assinatura;
    // The output length is part of the BLAKE2b parameters, so it must equal the one given to the
    // final call.
    crypto_generichash_init(&estado->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    return VerificacaoEmFluxo(std::move(estado));
}

VerificacaoEmFluxo::VerificacaoEmFluxo(std::unique_ptr<Estado> estado) : estado_(std::move(estado)) {}
VerificacaoEmFluxo::VerificacaoEmFluxo(VerificacaoEmFluxo&&) noexcept = default;
VerificacaoEmFluxo& VerificacaoEmFluxo::operator=(VerificacaoEmFluxo&&) noexcept = default;
// Defined here, where `Estado` is complete, as `unique_ptr` needs to delete it.
VerificacaoEmFluxo::~VerificacaoEmFluxo() = default;

void VerificacaoEmFluxo::acrescentar(std::string_view bloco) {
    // `estado_` is null after a move; blocks are then ignored, as they are after the end.
    if (!estado_ || estado_->concluida) return;
    crypto_generichash_update(&estado_->hash, reinterpret_cast<const unsigned char*>(bloco.data()),
                              bloco.size());
}

Status VerificacaoEmFluxo::concluir() {
    if (!estado_ || estado_->concluida) return erro("the signature check has already ended");
    // Set before the check, so a mismatch also ends the verification and a second call returns an
    // error.
    estado_->concluida = true;
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&estado_->hash, hash.data(), hash.size());
    if (crypto_sign_verify_detached(estado_->assinatura.data(), hash.data(), hash.size(),
                                    estado_->chave.chave.data()) != 0)
        return erro("the file does not match its signature");
    return sucesso();
}

}  // namespace zozoza
