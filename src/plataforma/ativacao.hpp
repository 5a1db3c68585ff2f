// What a launcher gives a start so that its window may take the focus: a desktop hands it over in the
// environment, and a later start forwards it to the running instance.
#pragma once

#include <string>

namespace zozoza::plataforma {

// Empty members: the launcher gave none.
struct Ativacao {
    std::string token;      // XDG_ACTIVATION_TOKEN: Wayland's xdg-activation token
    std::string id_inicio;  // DESKTOP_STARTUP_ID: X11 startup notification (also read on Wayland)
};

}  // namespace zozoza::plataforma
