// Start-up: assembles the application and runs its event loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zozoza {

// Returns the process's exit status.
int iniciar(const std::vector<std::string>& argumentos);

// `--diagnostico`: prints the support report on standard output; status 0. Needs no display and
// leaves the running instance, if any, alone.
inline constexpr std::string_view OPCAO_DIAGNOSTICO = "--diagnostico";
int diagnosticar();

}  // namespace zozoza
