// Minisign public keys, as the settings carry them: reading one and naming its id. The file format's
// Base64 and line reading live here too, for the signatures read beside the key.
#pragma once

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.hpp"

namespace zozoza {

using IdChave = std::array<unsigned char, 8>;

struct ChavePublica {
    IdChave id{};
    std::array<unsigned char, 32> chave{};
};

// `base64` is either a whole Minisign public-key file (comment line and key line) Base64-encoded as one
// string, or the key line alone (which is itself Base64).
Resultado<ChavePublica> ler_chave_publica(std::string_view base64);

// The key id as Minisign prints it: 16 upper-case hex digits, most significant byte first.
std::string texto_id_chave(const IdChave& id);

namespace minisign {

inline constexpr std::string_view COMENTARIO = "untrusted comment:";

// libsodium started once; false when it cannot start.
bool iniciar_sodium();
// Strict standard Base64 with padding; nothing when it is not that.
std::optional<std::string> decodificar(std::string_view base64);
// The file's lines without their ends ("\n" or "\r\n"); a last line end is optional.
std::vector<std::string_view> linhas(std::string_view texto);
// N bytes of `origem` from `inicio` (the caller checked its size).
template <std::size_t N>
void copiar(std::array<unsigned char, N>& destino, const std::string& origem, std::size_t inicio) {
    std::memcpy(destino.data(), origem.data() + inicio, N);
}

}  // namespace minisign
}  // namespace zozoza
