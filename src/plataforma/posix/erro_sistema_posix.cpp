// errno as text: strerror_r's message and the code, the form every facility error takes.
#include "plataforma/erro_sistema.hpp"

#include <cstring>

namespace zozoza::plataforma {

std::string texto_erro_sistema(int codigo) {
    char espaco[256];
    // The GNU strerror_r returns the message, which may or may not live in `espaco`.
    const char* mensagem = ::strerror_r(codigo, espaco, sizeof espaco);
    return std::string(mensagem) + " (os error " + std::to_string(codigo) + ")";
}

}  // namespace zozoza::plataforma
