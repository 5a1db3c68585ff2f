// Start at logon: the commands' view of the autostart facility.
#include "main/ao_ligar.hpp"

namespace zozoza {

bool autostart_ligado(Contexto& contexto) {
    auto ativado = contexto.autostart.ativado();
    return ativado ? *ativado : false;
}

Status definir_autostart(Contexto& contexto, bool ligado) {
    auto feito = ligado ? contexto.autostart.ativar() : contexto.autostart.desativar();
    if (!feito) return feito;  // the mark keeps showing what is registered
    if (auto item = contexto.item_ao_ligar) {
        Travado trava(item->trava);
        if (item->marcar) item->marcar(ligado);
    }
    return feito;
}

}  // namespace zozoza
