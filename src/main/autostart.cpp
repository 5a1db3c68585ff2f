// Start at logon: the commands' view of the autostart facility.
#include "main/autostart.hpp"

namespace zozoza {

bool autostart_ligado(Contexto& contexto) {
    auto ativado = contexto.autostart.ativado();
    return ativado ? *ativado : false;
}

Status definir_autostart(Contexto& contexto, bool ligado) {
    return ligado ? contexto.autostart.ativar() : contexto.autostart.desativar();
}

}  // namespace zozoza
