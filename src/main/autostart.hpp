// Start at logon: reading and changing the registration.
#pragma once

#include "main/contexto.hpp"
#include "base/resultado.hpp"

namespace zozoza {

// Command `autostart_ligado`: false whenever the facility cannot tell.
bool autostart_ligado(Contexto& contexto);
// The operation behind `definir_autostart`, also used by `pdv_aberto` and the tray.
Status definir_autostart(Contexto& contexto, bool ligado);

}  // namespace zozoza
