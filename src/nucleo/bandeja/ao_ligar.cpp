// Start at logon: the commands' view of the autostart facility.
#include "nucleo/bandeja/ao_ligar.hpp"

namespace zozoza {

bool autostart_ligado(Contexto& contexto) {
    auto ativado = contexto.autostart.ativado();
    return ativado ? *ativado : false;
}

namespace {

void marcar(Contexto& contexto, bool ligado) {
    if (auto item = contexto.item_ao_ligar) {
        Travado trava(item->trava);
        if (item->marcar) item->marcar(ligado);
    }
}

}  // namespace

Status definir_autostart(Contexto& contexto, bool ligado) {
    auto feito = ligado ? contexto.autostart.ativar() : contexto.autostart.desativar();
    if (!feito) return feito;  // the mark keeps showing what is registered
    marcar(contexto, ligado);
    return feito;
}

Status aplicar_autostart(Contexto& contexto, bool ligado) {
    auto feito = definir_autostart(contexto, ligado);
    // Off was asked and off it is: the facility found nothing to remove (never on, or already off). When
    // it cannot tell, its failure stands.
    if (feito || ligado) return feito;
    auto ativado = contexto.autostart.ativado();
    if (!ativado || *ativado) return feito;
    marcar(contexto, false);
    return sucesso();
}

}  // namespace zozoza
