// The command table: matches a call to one of the program's commands, after the access policy.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/argumentos.hpp"
#include "main/contexto.hpp"
#include "plataforma/ponte.hpp"

namespace zozoza {

using Comando = std::function<Resultado<nlohmann::ordered_json>(Contexto&, const Argumentos&)>;
using TabelaComandos = std::map<std::string, Comando, std::less<>>;

// Prefix of the answer to a call whose command failed with an exception.
inline constexpr std::string_view ERRO_INTERNO = "Erro interno: ";

// The same dispatch over another table (tests).
void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder,
                    const TabelaComandos& comandos);

// Checks the access policy, decodes the arguments and runs the command; answers through `responder`
// (synchronously for main-thread commands).
void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder);

}  // namespace zozoza
