// Minisign public keys and signatures: reading their files and verifying a file with libsodium.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/resultado.hpp"

namespace zozoza {

using IdChave = std::array<unsigned char, 8>;

struct ChavePublica {
    IdChave id{};
    std::array<unsigned char, 32> chave{};
};

struct AssinaturaMinisign {
    bool prehash = true;  // algorithm "ED": the file's BLAKE2b-512 hash was signed; "Ed": the file itself
    IdChave id{};
    std::array<unsigned char, 64> assinatura{};
    std::string comentario_confiavel;  // the text after "trusted comment: "
    std::array<unsigned char, 64> global{};
};

// `base64` is either a whole Minisign public-key file (comment line and key line) Base64-encoded as one
// string, or the key line alone (which is itself Base64).
Resultado<ChavePublica> ler_chave_publica(std::string_view base64);

// `base64` is a whole Minisign signature file (four lines), Base64-encoded as one string.
Resultado<AssinaturaMinisign> ler_assinatura(std::string_view base64);

// The key id, the file's signature and the global signature over signature and trusted comment.
Status verificar_assinatura(const ChavePublica& chave, const AssinaturaMinisign& assinatura,
                            std::string_view conteudo);

// The key id as Minisign prints it: 16 upper-case hex digits, most significant byte first.
std::string texto_id_chave(const IdChave& id);

}  // namespace zozoza
