// Run by the build at configure time, compiled for the build machine: the baked settings pass the same
// check the program makes at start-up, or the build stops with its text.
#include <cstdio>

#include "main/configuracao.hpp"

int main() {
    auto valida = zozoza::validar_configuracao(zozoza::configuracao_embutida());
    if (valida) return 0;
    std::fprintf(stderr, "settings: %s\n", valida.erro().c_str());
    return 1;
}
