// The tray icon's menu: its entries and what each one does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nucleo/contexto.hpp"
#include "plataforma/bandeja.hpp"

namespace zozoza {

inline constexpr const char* ID_BANDEJA = "zozoza-pdv";

// The entries in display order; `ao_ligar_marcado` is the check item's first mark.
std::vector<plataforma::ItemMenu> menu_bandeja(bool ao_ligar_marcado);

// The menu event handler: runs the action of item `id`; an unknown id does nothing. Reports nothing.
// `ativacao` is the click's own activation token, if the tray host gave one: the items that bring the
// window forward present it with that token.
void tratar_menu(Contexto& contexto, const std::string& id, const plataforma::Ativacao& ativacao = {});

// "Copiar relatório para o suporte": the support report (`--diagnostico`'s) on the clipboard, for the
// technician to paste into a mail or a chat. A failure is one "[suporte]" line in the log.
void copiar_relatorio(Contexto& contexto);

using FabricaBandeja =
    std::function<Resultado<std::unique_ptr<plataforma::Bandeja>>(plataforma::ConfigBandeja)>;

// Builds the menu and the icon through `criar` and fills the `ItemAoLigar` slot. Fails with "sem ícone"
// when the application has no icon, or with the tray facility's error.
Resultado<std::unique_ptr<plataforma::Bandeja>> criar_bandeja(Contexto& contexto,
                                                              const FabricaBandeja& criar);

}  // namespace zozoza
