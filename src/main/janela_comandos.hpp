// Window operations shared by the tray, the page and the single-instance handling.
#pragma once

#include "main/contexto.hpp"

namespace zozoza {

// Shows the window `main`, takes it out of the minimised state and focuses it.
void mostrar_janela(Contexto& contexto);

}  // namespace zozoza
