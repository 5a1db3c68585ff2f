// Fuzzes what the update host sends: the version reader (what it accepts prints back the same, in script-
// safe characters, and re-reads to an equal version), the manifest reader and the Minisign readers.
#include <cstdlib>
#include <string_view>

#include "main/assinatura.hpp"
#include "main/manifesto.hpp"
#include "main/versao_semantica.hpp"

namespace {

bool seguro(std::string_view t) {
    for (char c : t) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == '.' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return !t.empty();
}

void conferir_versao(const zozoza::VersaoSemantica& v) {
    const auto impressa = zozoza::imprimir_versao(v);
    if (!seguro(impressa)) std::abort();
    auto relida = zozoza::ler_versao(impressa);
    if (!relida || zozoza::comparar_versoes(*relida, v) != 0 || zozoza::imprimir_versao(*relida) != impressa)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* dados, std::size_t tamanho) {
    std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    if (auto v = zozoza::ler_versao(texto)) {
        conferir_versao(*v);
        if (zozoza::imprimir_versao(*v) != texto) std::abort();  // the canonical form is the only form
    }
    if (auto m = zozoza::ler_manifesto(texto, zozoza::chaves_plataforma())) conferir_versao(m->versao);
    auto chave = zozoza::ler_chave_publica(texto);
    if (auto a = zozoza::ler_assinatura(texto); a && chave)
        (void)zozoza::verificar_assinatura(*chave, *a, texto);
    return 0;
}
