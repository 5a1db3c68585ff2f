// Start at logon: reading and changing the registration.
#pragma once

#include <functional>

#include "base/resultado.hpp"
#include "base/travas.hpp"
#include "nucleo/contexto.hpp"

namespace zozoza {

// The tray's `ao-ligar` check item, as far as start at logon needs it: every successful change sets
// its mark, whichever caller made it.
struct ItemAoLigar {
    Trava trava;  // held only while the mark is set, with no other lock
    std::function<void(bool marcado)> marcar GUARDADO_POR(trava);
};

// Command `autostart_ligado`: false whenever the facility cannot tell.
bool autostart_ligado(Contexto& contexto);
// The operation behind `definir_autostart`, also used by `pdv_aberto` and the tray.
Status definir_autostart(Contexto& contexto, bool ligado);
// For `pdv_aberto`: as definir_autostart, but asking for off when it is already off is a success.
Status aplicar_autostart(Contexto& contexto, bool ligado);

}  // namespace zozoza
