// Starting a verified installer, detached from the program, in its passive mode.
#pragma once

#include <string>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// Writes `conteudo` as `nome_arquivo` into a fresh private folder and starts it with the passive-mode
// arguments its kind takes. The caller ends the program once this succeeds. Fails with the system's text.
Status iniciar_instalador(const std::string& conteudo, const std::string& nome_arquivo);

}  // namespace zozoza::plataforma
