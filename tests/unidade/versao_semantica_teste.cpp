// Semantic versions: what is read, how it prints, and the precedence table with pre-release and build parts.
#include <gtest/gtest.h>

#include "nucleo/atualizacao/versao_semantica.hpp"

namespace zozoza {
namespace {

VersaoSemantica v(const char* texto) {
    auto lida = ler_versao(texto);
    EXPECT_TRUE(lida.ok()) << texto << ": " << (lida ? "" : lida.erro());
    return lida ? *lida : VersaoSemantica{};
}

TEST(VersaoSemantica, LeEImprimeNaFormaCanonica) {
    for (const char* texto :
         {"0.1.1", "0.2.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
          "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
          "1.0.0+21AF26D3----117B344092BD", "1.0.0+001", "18446744073709551615.0.0"}) {
        EXPECT_EQ(imprimir_versao(v(texto)), texto);
    }
    auto partes = v("1.2.3-rc.1+b.7");
    EXPECT_EQ(partes.maior, 1u);
    EXPECT_EQ(partes.menor, 2u);
    EXPECT_EQ(partes.correcao, 3u);
    EXPECT_EQ(partes.pre, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(partes.build, (std::vector<std::string>{"b", "7"}));
}

TEST(VersaoSemantica, RecusaOQueNaoEVersao) {
    for (const char* texto : {"",
                              "1",
                              "1.2",
                              "1.2.3.4",
                              "v1.2.3",
                              " 1.2.3",
                              "1.2.3 ",
                              "01.2.3",
                              "1.02.3",
                              "1.2.03",
                              "1.2.3-",
                              "1.2.3+",
                              "1.2.3-a..b",
                              "1.2.3-01",
                              "1.2.3-a+b+c",
                              "1.2.3-é",
                              "1.2.3-a_b",
                              "1.2.3+a b",
                              "-1.2.3",
                              "1.-2.3",
                              "18446744073709551616.0.0",
                              "1.2.3-\");alert(1)//",
                              "1.2.3+<script>",
                              "1..3",
                              ".1.2.3"}) {
        auto lida = ler_versao(texto);
        EXPECT_FALSE(lida.ok()) << '"' << texto << "\" foi lida como "
                                << (lida ? imprimir_versao(*lida) : "");
        if (!lida) EXPECT_FALSE(lida.erro().empty());
    }
}

TEST(VersaoSemantica, Precedencia) {
    // Each row ranks strictly below the next one.
    const char* ordem[] = {
        "0.1.0",          "0.1.1-alpha",  "0.1.1-alpha.1", "0.1.1-alpha.beta",
        "0.1.1-beta",     "0.1.1-beta.2", "0.1.1-beta.11", "0.1.1-rc.1",
        "0.1.1-rc.1+b.1", "0.1.1",        "0.1.1+1",       "0.1.1+2",
        "0.1.1+10",       "0.1.1+10.a",   "0.1.1+a",       "0.1.2",
        "0.2.0",          "0.10.0",       "1.0.0-0",       "1.0.0-1",
        "1.0.0-9",        "1.0.0-10",     "1.0.0-A",       "1.0.0-a",
        "1.0.0",          "2.0.0",        "10.0.0",        "18446744073709551615.0.0",
    };
    const auto n = std::size(ordem);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const int esperado = i < j ? -1 : (i > j ? 1 : 0);
            int c = comparar_versoes(v(ordem[i]), v(ordem[j]));
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
            EXPECT_EQ(c, esperado) << ordem[i] << " <=> " << ordem[j];
        }
    }
}

TEST(VersaoSemantica, NumerosAlemDe64BitsNosIdentificadores) {
    EXPECT_LT(comparar_versoes(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000")), 0);
    EXPECT_LT(comparar_versoes(v("1.0.0-99999999999999999999"), v("1.0.0-a")), 0);
    EXPECT_EQ(comparar_versoes(v("1.0.0+007"), v("1.0.0+007")), 0);
}

}  // namespace
}  // namespace zozoza
