// The command table: matches a call to one of the program's commands, after the access policy.
#pragma once

#include "main/contexto.hpp"
#include "plataforma/ponte.hpp"

namespace zozoza {

// Checks the access policy, decodes the arguments and runs the command; answers through `responder`
// (synchronously for main-thread commands).
void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder);

}  // namespace zozoza
