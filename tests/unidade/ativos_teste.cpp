// Built-in files: decompression, types and the addresses filled into the start page.
#include <gtest/gtest.h>

#include "nucleo/janela/ativos.hpp"
#include "nucleo/terminal/configuracao.hpp"

namespace zozoza {
namespace {

// Checks the files built into the program: what is served for a path, how configured values are
// written into the start page, and how damaged compressed data is refused. The page tests share
// one configuration with a local origin and two probe addresses, and search the served text for
// the results.
Configuracao config() {
    Configuracao c;
    c.origem_pdv = "https://127.0.0.1:47001";
    c.sondas_internet = {"https://sonda.example/generate_204", "https://outra.example/cdn-cgi/trace"};
    return c;
}

TEST(Ativos, PaginaInicialComEnderecos) {
    auto pagina = servir_pagina("/index.html", config());
    ASSERT_TRUE(pagina);
    EXPECT_EQ(pagina->tipo_mime, "text/html; charset=utf-8");
    // The quotes are part of the search: the value must arrive as a whole string literal, with the
    // path joined to the origin.
    EXPECT_NE(pagina->conteudo.find("\"https://127.0.0.1:47001/computador\""), std::string::npos);
    EXPECT_NE(pagina->conteudo.find("\"https://sonda.example/generate_204\""), std::string::npos);
    EXPECT_NE(pagina->conteudo.find("\"https://outra.example/cdn-cgi/trace\""), std::string::npos);
    EXPECT_EQ(pagina->conteudo.find("%%ZOZOZA_"), std::string::npos);
    EXPECT_NE(pagina->conteudo.find("<title>Zozoza PDV</title>"), std::string::npos);
    EXPECT_EQ(servir_pagina("/", config())->conteudo, pagina->conteudo);
    EXPECT_NE(pagina->conteudo.find("segundos: Number(\"10\") || 10"), std::string::npos) << "the real countdowns";
    // 2 and 3 differ from the page's own fallbacks, 10 and 20, so finding them proves that the
    // arguments were filled in.
    auto curta = servir_pagina("/index.html", config(), ContagensInicio{2, 3});
    EXPECT_NE(curta->conteudo.find("segundos: Number(\"2\") || 10"), std::string::npos);
    EXPECT_NE(curta->conteudo.find("segundos: Number(\"3\") || 20"), std::string::npos);
}

TEST(Ativos, ValoresNaoEscapamDoLiteral) {
    auto c = config();
    c.origem_pdv = "https://x.example/\"</script><script>alert(1)//";
    auto pagina = servir_pagina("/index.html", c);
    ASSERT_TRUE(pagina);
    EXPECT_EQ(pagina->conteudo.find("</script><script>alert"), std::string::npos);
    EXPECT_NE(pagina->conteudo.find("https://x.example/\\\"\\u003c/script>"), std::string::npos);
}

TEST(Ativos, LogoETiposEDesconhecidos) {
    auto logo = servir_pagina("/logo.svg", config());
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->tipo_mime, "image/svg+xml");
    EXPECT_NE(logo->conteudo.find("<svg"), std::string::npos);
    EXPECT_NE(logo->conteudo.find("650 190"), std::string::npos);
    // Paths match exactly: a missing leading slash, a ".." or a query finds nothing.
    for (const char* c : {"/ponte.js", "/nada", "index.html", "/../index.html", "/index.html?x"})
        EXPECT_FALSE(servir_pagina(c, config())) << c;
}

TEST(Ativos, IconesSaoPng) {
    auto icones = icones_aplicacao();
    ASSERT_EQ(icones.size(), 3u);
    for (const auto& png : icones) EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
}

TEST(Ativos, GzipDanificado) {
    const auto& original = paginas_embutidas().front().comprimido;
    // Half of a real file starts correctly but ends early, so it must fail instead of giving
    // partial content; the cases below have no valid start.
    std::vector<unsigned char> cortado(original.begin(), original.begin() + original.size() / 2);
    EXPECT_FALSE(descomprimir(cortado));
    std::vector<unsigned char> lixo{1, 2, 3, 4};
    EXPECT_FALSE(descomprimir(lixo));
    EXPECT_FALSE(descomprimir({}));
}

}  // namespace
}  // namespace zozoza
