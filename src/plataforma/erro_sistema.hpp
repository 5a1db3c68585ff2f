// Operating-system error codes as the text a page receives: the system message and " (os error N)".
#pragma once

#include <string>

namespace zozoza::plataforma {

// "No such file or directory (os error 2)" for ENOENT.
std::string texto_erro_sistema(int codigo);

}  // namespace zozoza::plataforma
