// The start page's outcome in the log: the page tells what it shows by loading zozoza://app/relato/<caso>.
#pragma once

#include <string_view>

namespace zozoza {

struct Contexto;

inline constexpr std::string_view CAMINHO_RELATO = "/relato/";

// On the loop thread. `caso`: "computador" (no internet) or "zozoza" (the internet answers, the PDV web
// does not). For "zozoza", a request of the program's own to the PDV address, stopped at exit, adds the
// reason in the network's or TLS's words. Anything else is ignored: the page is built in, so another
// word is a fault, never a user's doing.
void relatar_inicio(Contexto& contexto, std::string_view caso);

// On the loop thread, as the start page opens the PDV web: after a failure it told, the PDV web is back.
// Kept in the context, not the page: a recovery or a reload makes the page anew in between.
void relatar_abertura_pdv(Contexto& contexto);

}  // namespace zozoza
