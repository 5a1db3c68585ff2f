// Which origins may call which commands.
#include <gtest/gtest.h>

#include "nucleo/ponte/politica_acesso.hpp"
#include "nucleo/ponte/tabela_comandos.hpp"

namespace zozoza {
namespace {

constexpr const char* PDV = "https://pdv.zozoza.com.br";

struct CasoOrigem {
    const char* origem;
    TipoOrigem esperado;
};

TEST(PoliticaAcesso, ClassificaOrigens) {
    const CasoOrigem casos[] = {
        {"zozoza://app", TipoOrigem::local},
        {"https://pdv.zozoza.com.br", TipoOrigem::pdv},
        {"https://pdv.zozoza.com.br/", TipoOrigem::pdv},
        {"https://pdv.zozoza.com.br/computador", TipoOrigem::pdv},
        {"https://pdv.zozoza.com.br/caixa/3?mesa=4&x=a@b", TipoOrigem::pdv},
        {"https://PDV.Zozoza.com.br", TipoOrigem::pdv},
        {"https://pdv.zozoza.com.br:443", TipoOrigem::pdv},
        {"http://pdv.zozoza.com.br", TipoOrigem::outra},
        {"https://pdv.zozoza.com.br:8443", TipoOrigem::outra},
        {"https://caixa.pdv.zozoza.com.br", TipoOrigem::outra},
        {"https://pdv.zozoza.com.br@mal.example", TipoOrigem::outra},
        {"https://pdv.zozoza.com.br:443@mal.example", TipoOrigem::outra},
        {"https://mal.example@pdv.zozoza.com.br", TipoOrigem::outra},
        {"https://pdv.zozoza.com.br.mal.example", TipoOrigem::outra},
        {"https://pdv-zozoza.com.br", TipoOrigem::outra},
        {"https://pdv.zozoza.com", TipoOrigem::outra},
        {"https://outra.example", TipoOrigem::outra},
        {"zozoza://app.mal", TipoOrigem::outra},
        {"zozoza://APP", TipoOrigem::outra},
        {"null", TipoOrigem::outra},
        {"", TipoOrigem::outra},
        {"file://", TipoOrigem::outra},
        {"https://pdv.zozoza.com.br:abc", TipoOrigem::outra},
    };
    for (const auto& c : casos) EXPECT_EQ(classificar_origem(c.origem, PDV), c.esperado) << c.origem;
}

TEST(PoliticaAcesso, PdvComPortaExplicita) {
    EXPECT_EQ(classificar_origem("https://127.0.0.1:47001", "https://127.0.0.1:47001"), TipoOrigem::pdv);
    EXPECT_EQ(classificar_origem("https://127.0.0.1:47002", "https://127.0.0.1:47001"), TipoOrigem::outra);
    EXPECT_EQ(classificar_origem("https://127.0.0.1", "https://127.0.0.1:47001"), TipoOrigem::outra);
    EXPECT_EQ(classificar_origem("https://localhost:47001", "https://127.0.0.1:47001"), TipoOrigem::outra);
}

// A table of the policy's own, so the cases follow its rows and not the program's commands.
Resultado<nlohmann::ordered_json> nada(Contexto&, const Argumentos&) {
    return nlohmann::ordered_json(nullptr);
}
const LinhaComando TABELA[] = {
    {"so_da_pagina", Chamadores::pagina_inicial, Facilidade::nenhuma, NoLaco{nada}},
    {"de_todas", Chamadores::todas, Facilidade::nenhuma, NoLaco{nada}},
};

TEST(PoliticaAcesso, ComandosPorOrigem) {
    struct Caso {
        const char* origem;
        const char* janela;
        bool so_da_pagina;
        bool de_todas;
    };
    const Caso casos[] = {
        {"zozoza://app", "main", true, true},
        {"https://pdv.zozoza.com.br", "main", false, true},
        {"https://outra.example", "main", false, false},
        {"http://pdv.zozoza.com.br", "main", false, false},
        {"", "main", false, false},
        {"zozoza://app", "outra", false, false},
        {"https://pdv.zozoza.com.br", "", false, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(comando_permitido(TABELA, "so_da_pagina", c.origem, c.janela, PDV), c.so_da_pagina)
            << c.origem << " in " << c.janela;
        EXPECT_EQ(comando_permitido(TABELA, "de_todas", c.origem, c.janela, PDV), c.de_todas)
            << c.origem << " in " << c.janela;
    }
}

TEST(PoliticaAcesso, NomesForaDaTabelaSaoNegadosAtePaginasLocais) {
    for (const char* c :
         {"De_todas", "de_todas ", "detodas", "", "plugin:window|close", "de_todas\n", "app_info"})
        EXPECT_FALSE(comando_permitido(TABELA, c, "zozoza://app", "main", PDV)) << c;
}

TEST(PoliticaAcesso, NomeValidoSegueATabelaDada) {
    // The longest row is 12 characters long here; the program's own table has longer ones.
    for (const char* valido : {"de_todas", "so_da_pagina", "x", "nao_existe_a"})
        EXPECT_TRUE(nome_de_comando_valido(TABELA, valido)) << valido;
    for (const char* invalido : {"", "so_da_paginas", "atualizacao_pendente", "De_todas", "de-todas",
                                 "de todas", "de_todas\n", "serial2"})
        EXPECT_FALSE(nome_de_comando_valido(TABELA, invalido)) << invalido;
}

}  // namespace
}  // namespace zozoza
