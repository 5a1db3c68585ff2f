// The desktop's clipboard: what the user pastes elsewhere with Ctrl+V.
#pragma once

#include <string>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// Event-loop thread only. Puts `texto` on the clipboard, where it stays while the program runs (the
// program hands it to whoever pastes) and, where the desktop has a clipboard manager, after it ends.
// Fails only when there is no display to hold a clipboard.
Status copiar_texto(const std::string& texto);

}  // namespace zozoza::plataforma
