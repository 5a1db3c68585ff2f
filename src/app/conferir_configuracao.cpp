// The program's own settings check and key reader, as a small tool for the build machine: configure runs
// it on the values about to be baked (cmake/conferir_configuracao.cmake), and so do tools/empacotar.sh and
// tools/publicar.sh through the same CMake file, before they build anything.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include <sodium.h>

#include "nucleo/terminal/chave_publica.hpp"
#include "nucleo/terminal/configuracao.hpp"

namespace {
zozoza::Configuracao dadas;

constexpr std::string_view MODO_CHAVE = "--chave-publica";

// The key line Minisign takes (`minisign -P`), written again from what the reader kept.
std::string linha_da_chave(const zozoza::ChavePublica& chave) {
    std::string bytes = "Ed";
    bytes.append(chave.id.begin(), chave.id.end());
    bytes.append(chave.chave.begin(), chave.chave.end());
    std::string linha(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(linha.data(), linha.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    linha.resize(linha.find('\0'));
    return linha;
}

// The key comes on standard input, byte for byte: a .pub file in Base64 is larger than one argument
// may be when the operator names a wrong file.
int ler_chave() {
    std::string texto{std::istreambuf_iterator<char>(std::cin), {}};
    auto chave = zozoza::ler_chave_publica(texto);
    if (!chave) {
        std::fprintf(stderr, "%s\n", chave.erro().c_str());
        return 1;
    }
    std::printf("%s\n", linha_da_chave(*chave).c_str());
    return 0;
}

int conferir(char** argv) {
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

}  // namespace

// The check's own stand-in for the generated file: the values the build is about to bake.
zozoza::Configuracao zozoza::configuracao_embutida() { return dadas; }

int main(int argc, char** argv) {
    if (argc == 2 && argv[1] == MODO_CHAVE) return ler_chave();
    if (argc == 8) return conferir(argv);
    std::fprintf(stderr,
                 "uso: %s ORIGEM_PDV PAINEL EMAIL_SUPORTE HOST_ATUALIZACAO CHAVE_PUBLICA SONDA_1 SONDA_2\n"
                 "     %s --chave-publica < CHAVE  (prints its Minisign key line)\n",
                 argv[0], argv[0]);
    return 2;
}
