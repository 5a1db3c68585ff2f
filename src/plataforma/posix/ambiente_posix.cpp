// The environment on POSIX systems: getenv, whose bytes are taken as they are.
#include <cstdlib>

#include "plataforma/ambiente.hpp"

namespace zozoza::plataforma {

std::optional<std::string> variavel_ambiente(const std::string& nome) {
    const char* valor = std::getenv(nome.c_str());
    if (!valor) return std::nullopt;
    return std::string(valor);
}

}  // namespace zozoza::plataforma
