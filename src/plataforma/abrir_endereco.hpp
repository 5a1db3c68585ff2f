// Handing an address to the desktop's default handler: the browser for https, the e-mail program for mailto.
#pragma once

#include <string>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// Starts the handler with `endereco` as its single argument, never through a shell, and returns without
// waiting for it. Fails with the system's text when the handler cannot be started; where the opener
// itself is missing (xdg-open on Linux), with a text that names the package bringing it.
Status abrir_endereco(const std::string& endereco);

}  // namespace zozoza::plataforma
