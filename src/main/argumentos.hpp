// Decoders of command arguments, with the bridge's invalid-argument texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/resultado.hpp"

namespace zozoza {

// `args` is the call's argument value (normally an object); `comando` names the call in the texts.
struct Argumentos {
    const nlohmann::json& args;
    std::string_view comando;
    std::string_view origem{};  // of the calling frame, as the bridge reported it

    Resultado<std::string> texto(std::string_view nome) const;
    Resultado<bool> booleano(std::string_view nome) const;
    Resultado<std::uint32_t> inteiro_u32(std::string_view nome) const;
    Resultado<std::vector<std::uint8_t>> bytes(std::string_view nome) const;
    // Absent or null: nothing. A text longer than `limite` characters (code points) is refused.
    Resultado<std::optional<std::string>> texto_opcional(std::string_view nome,
                                                         std::size_t limite = SIZE_MAX) const;
};

// "invalid args `nome` for command `comando`: " + motivo
std::string texto_argumento_invalido(std::string_view nome, std::string_view comando,
                                     std::string_view motivo);

// Parses the argument JSON text a page sent; empty text means no arguments.
Resultado<nlohmann::json> analisar_argumentos(const std::string& json);

}  // namespace zozoza
