// Fuzzes the argument decoders: the first line names the command, the rest is the argument text.
#include <cstdlib>
#include <string>

#include "nucleo/ponte/argumentos.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* dados, std::size_t tamanho) {
    std::string entrada(reinterpret_cast<const char*>(dados), tamanho);
    auto quebra = entrada.find('\n');
    std::string comando = entrada.substr(0, quebra);
    auto args = zozoza::analisar_argumentos(quebra == std::string::npos ? "" : entrada.substr(quebra + 1));
    if (!args) return 0;
    zozoza::Argumentos a{*args, comando};
    for (const char* nome : {"nome", "autostart", "restaurante", "terminal", "velocidade", "dados", "ligado",
                             "bitsDados", "paridade", "bitsParada", "controleFluxo", "dtr", "break"}) {
        auto t = a.texto(nome);
        auto b = a.booleano(nome);
        auto n = a.inteiro_u32(nome);
        auto d = a.bytes(nome);
        auto o = a.texto_opcional(nome);
        auto bo = a.booleano_opcional(nome);
        auto io = a.inteiro_opcional(nome, {5, 6, 7, 8});
        auto eo = a.escolha_opcional(nome, {"nenhuma", "par", "impar"});
        if (io && *io && (**io < 5 || **io > 8)) std::abort();
        if (eo && *eo && **eo > 2) std::abort();
        // Every failure names the argument and the command, as the page is told.
        for (const std::string* e :
             {t ? nullptr : &t.erro(), b ? nullptr : &b.erro(), n ? nullptr : &n.erro(),
              d ? nullptr : &d.erro(), o ? nullptr : &o.erro(), bo ? nullptr : &bo.erro(),
              io ? nullptr : &io.erro(), eo ? nullptr : &eo.erro()})
            if (e &&
                e->rfind("invalid args `" + std::string(nome) + "` for command `" + comando + "`: ", 0) != 0)
                std::abort();
    }
    // A refused key is named too.
    if (auto so = a.somente({"nome", "velocidade"}); !so && so.erro().rfind("invalid args `", 0) != 0)
        std::abort();
    return 0;
}
