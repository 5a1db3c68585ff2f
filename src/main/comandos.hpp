// The command table: matches a call to one of the program's commands, after the access policy.
#pragma once

#include <string_view>

#include "main/contexto.hpp"
#include "plataforma/ponte.hpp"

namespace zozoza {

// The names of every command the program defines, built or not.
bool comando_do_programa(std::string_view nome);

// Checks the access policy, decodes the arguments and runs the command; answers through `responder`
// (synchronously for main-thread commands).
void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder);

}  // namespace zozoza
