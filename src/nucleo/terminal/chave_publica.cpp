// Minisign public keys: the settings' key read, and its id as text for the messages of every build.
#include "nucleo/terminal/chave_publica.hpp"

#include <sodium.h>

namespace zozoza {
namespace minisign {

bool iniciar_sodium() {
    static const bool pronto = sodium_init() >= 0;  // thread-safe, and sodium_init may be repeated
    return pronto;
}

std::optional<std::string> decodificar(std::string_view base64) {
    if (!iniciar_sodium()) return std::nullopt;
    std::string bytes(base64.size() / 4 * 3 + 3, '\0');
    std::size_t tamanho = 0;
    const char* fim = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                          base64.size(), nullptr, &tamanho, &fim, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fim != base64.data() + base64.size())
        return std::nullopt;
    bytes.resize(tamanho);
    return bytes;
}

std::vector<std::string_view> linhas(std::string_view texto) {
    std::vector<std::string_view> resultado;
    while (!texto.empty()) {
        auto fim = texto.find('\n');
        auto linha = texto.substr(0, fim);
        if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
        resultado.push_back(linha);
        if (fim == std::string_view::npos) break;
        texto.remove_prefix(fim + 1);
    }
    return resultado;
}

}  // namespace minisign

Resultado<ChavePublica> ler_chave_publica(std::string_view base64) {
    auto bytes = minisign::decodificar(base64);
    if (!bytes) return erro("invalid public key: it is not Base64");
    // The whole .pub file in Base64 carries the key line inside it; the key line alone is the key itself.
    if (bytes->starts_with(minisign::COMENTARIO)) {
        auto l = minisign::linhas(*bytes);
        if (l.size() != 2) return erro("invalid public key: it does not have 2 lines");
        bytes = minisign::decodificar(l[1]);
    }
    if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
        return erro("invalid public key: the key line is not an Ed25519 Minisign key");
    ChavePublica chave;
    minisign::copiar(chave.id, *bytes, 2);
    minisign::copiar(chave.chave, *bytes, 10);
    return chave;
}

std::string texto_id_chave(const IdChave& id) {
    static const char* hex = "0123456789ABCDEF";
    std::string t;
    for (auto i = id.size(); i-- > 0;) {
        t += hex[id[i] >> 4];
        t += hex[id[i] & 0xF];
    }
    return t;
}

}  // namespace zozoza
