// Fuzzes the argument decoders: the first line names the command, the rest is the argument text.
#include <cstdlib>
#include <string>

#include "main/argumentos.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* dados, std::size_t tamanho) {
    std::string entrada(reinterpret_cast<const char*>(dados), tamanho);
    auto quebra = entrada.find('\n');
    std::string comando = entrada.substr(0, quebra);
    auto args = zozoza::analisar_argumentos(quebra == std::string::npos ? "" : entrada.substr(quebra + 1));
    if (!args) return 0;
    zozoza::Argumentos a{*args, comando};
    for (const char* nome :
         {"nome", "autostart", "restaurante", "terminal", "velocidade", "dados", "ligado"}) {
        auto t = a.texto(nome);
        auto b = a.booleano(nome);
        auto n = a.inteiro_u32(nome);
        auto d = a.bytes(nome);
        auto o = a.texto_opcional(nome);
        // Every failure names the argument and the command, as the page is told.
        for (const std::string* e :
             {t ? nullptr : &t.erro(), b ? nullptr : &b.erro(), n ? nullptr : &n.erro(),
              d ? nullptr : &d.erro(), o ? nullptr : &o.erro()})
            if (e &&
                e->rfind("invalid args `" + std::string(nome) + "` for command `" + comando + "`: ", 0) != 0)
                std::abort();
    }
    return 0;
}
