// Run by the build at configure time, compiled once per build folder for the build machine: the baked
// settings, given as its arguments, pass the same check the program makes at start-up, or the build stops
// with its text.
#include <cstdio>

#include "nucleo/terminal/configuracao.hpp"

namespace {
zozoza::Configuracao dadas;
}

// The check's own stand-in for the generated file: the values the build is about to bake.
zozoza::Configuracao zozoza::configuracao_embutida() { return dadas; }

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "uso: %s ORIGEM_PDV PAINEL EMAIL_SUPORTE HOST_ATUALIZACAO CHAVE_PUBLICA SONDA_1 SONDA_2\n",
                     argv[0]);
        return 2;
    }
    dadas.origem_pdv = argv[1];
    dadas.painel = argv[2];
    dadas.email_suporte = argv[3];
    dadas.host_atualizacao = argv[4];
    dadas.chave_publica = argv[5];
    dadas.sondas_internet = {argv[6], argv[7]};
    auto valida = zozoza::validar_configuracao(zozoza::configuracao_embutida());
    if (valida) return 0;
    std::fprintf(stderr, "settings: %s\n", valida.erro().c_str());
    return 1;
}
