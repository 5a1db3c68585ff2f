// The dispatch of one call: the access policy, the arguments, then the command's row in the table.
#pragma once

#include <string_view>

#include "nucleo/contexto.hpp"
#include "nucleo/ponte/tabela_comandos.hpp"
#include "plataforma/ponte.hpp"

namespace zozoza {

// Prefix of the answer to a call whose command failed with an exception.
inline constexpr std::string_view ERRO_INTERNO = "Erro interno: ";

// The same dispatch over another table (tests).
void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder,
                    TabelaComandos comandos);

// Checks the access policy, decodes the arguments and runs the command; answers through `responder`
// (synchronously for main-thread commands).
void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder);

}  // namespace zozoza
