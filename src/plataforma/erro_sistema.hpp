// Operating-system error codes as the text a page receives: the system message and " (os error N)".
#pragma once

#include <string>

namespace zozoza::plataforma {

// `codigo` is the platform's own error code: errno on POSIX systems ("No such file or directory
// (os error 2)" for ENOENT), a GetLastError or registry status code on Windows.
std::string texto_erro_sistema(int codigo);

}  // namespace zozoza::plataforma
