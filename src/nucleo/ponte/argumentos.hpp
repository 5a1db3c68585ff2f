// Decoders of command arguments, with the bridge's invalid-argument texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/resultado.hpp"

namespace zozoza {

// `args` is the call's argument value (normally an object); `comando` names the call in the texts.
// `origem` and `janela` are the caller's, as the access policy saw them (for a command that answers
// what that caller may do).
struct Argumentos {
    const nlohmann::json& args;
    std::string_view comando;
    std::string_view origem = {};
    std::string_view janela = {};

    Resultado<std::string> texto(std::string_view nome) const;
    Resultado<bool> booleano(std::string_view nome) const;
    Resultado<std::uint32_t> inteiro_u32(std::string_view nome) const;
    Resultado<std::vector<std::uint8_t>> bytes(std::string_view nome) const;
    // Absent or null: nothing. A text longer than `limite` characters (code points) is refused.
    Resultado<std::optional<std::string>> texto_opcional(std::string_view nome,
                                                         std::size_t limite = SIZE_MAX) const;
    // Absent or null: nothing.
    Resultado<std::optional<bool>> booleano_opcional(std::string_view nome) const;
    // Absent or null: nothing; else one of `opcoes`.
    Resultado<std::optional<int>> inteiro_opcional(std::string_view nome,
                                                   std::initializer_list<int> opcoes) const;
    // Absent or null: nothing; else the position in `opcoes` of the text given.
    Resultado<std::optional<std::size_t>> escolha_opcional(
        std::string_view nome, std::initializer_list<std::string_view> opcoes) const;
    // Refuses the first key that is not one of `nomes`: a misspelt option must not pass for a default.
    Status somente(std::initializer_list<std::string_view> nomes) const;
};

// "invalid args `nome` for command `comando`: " + motivo
std::string texto_argumento_invalido(std::string_view nome, std::string_view comando,
                                     std::string_view motivo);

// Parses the argument JSON text a page sent; empty text means no arguments.
Resultado<nlohmann::json> analisar_argumentos(const std::string& json);

}  // namespace zozoza
