// Starting a verified installer, detached from the program, in its passive mode.
#pragma once

#include <filesystem>
#include <string>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// Moves the verified file `verificado` as `nome_arquivo` into a fresh private folder (on POSIX systems
// made beside it and renamed into, never copied: `verificado` lies in a folder only this user can
// change) and starts it with the passive-mode arguments its kind
// takes. The caller ends the program once this succeeds. Fails with the system's text.
Status iniciar_instalador(const std::filesystem::path& verificado, const std::string& nome_arquivo);

}  // namespace zozoza::plataforma
