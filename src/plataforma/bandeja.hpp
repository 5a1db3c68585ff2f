// The tray icon and its menu: a StatusNotifierItem where the desktop hosts one, else a classic tray icon.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/resultado.hpp"
#include "plataforma/ativacao.hpp"

namespace zozoza::plataforma {

enum class TipoItem { normal, marcavel, separador };

struct ItemMenu {
    std::string id;  // what the menu handler receives; empty for a separator
    TipoItem tipo = TipoItem::normal;
    std::string rotulo;  // shown as it stands: no mnemonic, no accelerator
    bool habilitado = true;
    bool marcado = false;  // check items only
};

struct ConfigBandeja {
    std::string id;
    std::string titulo;
    // The icon's name in the desktop's icon theme; where the theme lacks it, `icones_png` (smallest
    // first) is written under that name in a folder of the program's own that the icon is pointed at.
    std::string nome_icone;
    std::vector<std::string> icones_png;
    std::vector<ItemMenu> itens;  // in display order
    // Runs on the event-loop thread with the chosen item's id. A check item's mark is not flipped by
    // the click: it changes only through Bandeja::marcar.
    std::function<void(const std::string& id)> ao_escolher;
    // Runs on the event-loop thread just before `ao_escolher` when the desktop's tray host gave that
    // click an activation token (GNOME's AppIndicator extension sends one through the item's
    // ProvideXdgActivationToken): the token a window brought forward by the click takes the focus with.
    std::function<void(const Ativacao&)> ao_receber_ativacao;
};

// Lives as long as the icon is shown. Event-loop thread only.
struct Bandeja {
    virtual ~Bandeja() = default;
    // Sets the mark of the check item `id`; nothing for another id.
    virtual void marcar(const std::string& id, bool marcado) = 0;
};

// Builds the menu and shows the icon. A desktop without any tray is not an error: the icon is then
// simply not seen.
Resultado<std::unique_ptr<Bandeja>> criar_bandeja(ConfigBandeja config);

}  // namespace zozoza::plataforma
