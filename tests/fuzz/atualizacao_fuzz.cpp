// Fuzzes what the update host sends: the version reader (what it accepts prints back the same, in script-
// safe characters, and re-reads to an equal version), the manifest reader, the Minisign readers and the
// trusted-comment reader of a release.
#include <cstdlib>
#include <string_view>

#include "nucleo/atualizacao/assinatura.hpp"
#include "nucleo/atualizacao/manifesto.hpp"
#include "nucleo/atualizacao/versao_semantica.hpp"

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
    // The trusted-comment reader: what it accepts is built back to the same text, and names a version that
    // reads back to its own printing.
    if (auto c = zozoza::ler_comentario_release(texto)) {
        if (zozoza::montar_comentario_release(c->versao, c->plataforma) != texto) std::abort();
        auto v = zozoza::ler_versao(c->versao);
        if (!v || zozoza::imprimir_versao(*v) != c->versao) std::abort();
    }
    auto chave = zozoza::ler_chave_publica(texto);
    if (auto a = zozoza::ler_assinatura(texto); a && chave) {
        (void)zozoza::verificar_assinatura(*chave, *a, texto);
        (void)zozoza::conferir_comentario_release(*a, "0.2.0", "linux-x86_64");
        if (auto fluxo = zozoza::VerificacaoEmFluxo::iniciar(*chave, *a)) {
            fluxo->acrescentar(texto);
            (void)fluxo->concluir();
        }
    }
    return 0;
}
