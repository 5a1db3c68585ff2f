// Semantic versions: strict reading, canonical printing and precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.hpp"

namespace zozoza {

struct VersaoSemantica {
    std::uint64_t maior = 0;
    std::uint64_t menor = 0;
    std::uint64_t correcao = 0;
    std::vector<std::string> pre;    // pre-release identifiers, in order
    std::vector<std::string> build;  // build identifiers, in order
};

// "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5"; no leading "v", no leading zeros in numbers.
Resultado<VersaoSemantica> ler_versao(std::string_view texto);

// Canonical text: major.minor.patch, then "-" and the pre-release, then "+" and the build. Only digits,
// ASCII letters and the characters ".", "-" and "+" ever appear in it.
std::string imprimir_versao(const VersaoSemantica& versao);

// Negative, zero or positive as `a` ranks below, equal to or above `b`: precedence as the standard
// gives it (a pre-release below its release), then the build part as the last tie-break.
int comparar_versoes(const VersaoSemantica& a, const VersaoSemantica& b);

}  // namespace zozoza
