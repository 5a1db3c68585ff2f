// Start-up: assembles the application and runs its event loop.
#pragma once

#include <string>
#include <vector>

namespace zozoza {

// Returns the process's exit status.
int iniciar(const std::vector<std::string>& argumentos);

}  // namespace zozoza
