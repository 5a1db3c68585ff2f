// The environment on Windows: _wgetenv, so a value outside the ANSI code page survives.
#include <cstdlib>

#include "plataforma/ambiente.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {

std::optional<std::string> variavel_ambiente(const std::string& nome) {
    const wchar_t* valor = ::_wgetenv(win32::largo(nome).c_str());
    if (!valor) return std::nullopt;
    return win32::utf8(valor);
}

}  // namespace zozoza::plataforma
