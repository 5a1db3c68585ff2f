// Fuzzes the remembered-terminal reader: any bytes give a record or nothing, and what it accepts
// survives a write and a second read unchanged.
#include <cstdlib>
#include <string_view>

#include "nucleo/terminal/lembrado.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* dados, std::size_t tamanho) {
    std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    auto lido = zozoza::ler_lembrado(texto);
    if (lido && zozoza::ler_lembrado(zozoza::escrever_lembrado(*lido)) != lido) std::abort();
    return 0;
}
