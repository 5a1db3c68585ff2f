// Which origins may call which commands.
#include <gtest/gtest.h>

#include "main/politica_acesso.hpp"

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

TEST(PoliticaAcesso, ComandosPorOrigem) {
    const char* todos[] = {"app_info",
                           "lembrado",
                           "abrir_pdv",
                           "pdv_aberto",
                           "desconectar",
                           "abrir_painel",
                           "alternar_tela_cheia",
                           "autostart_ligado",
                           "definir_autostart",
                           "atualizacao_pendente",
                           "instalar_atualizacao",
                           "serial_portas",
                           "serial_abrir",
                           "serial_ler",
                           "serial_escrever",
                           "serial_fechar",
                           "serial_sinais"};
    for (const char* c : todos) {
        std::string nome = c;
        bool so_local = nome == "lembrado" || nome == "abrir_pdv";
        EXPECT_TRUE(comando_permitido(c, "zozoza://app", "main", PDV)) << c;
        EXPECT_EQ(comando_permitido(c, "https://pdv.zozoza.com.br", "main", PDV), !so_local) << c;
        EXPECT_FALSE(comando_permitido(c, "https://outra.example", "main", PDV)) << c;
        EXPECT_FALSE(comando_permitido(c, "http://pdv.zozoza.com.br", "main", PDV)) << c;
        EXPECT_FALSE(comando_permitido(c, "", "main", PDV)) << c;
        EXPECT_FALSE(comando_permitido(c, "zozoza://app", "outra", PDV)) << c;
    }
}

TEST(PoliticaAcesso, NomesForaDaTabelaSaoNegadosAtePaginasLocais) {
    for (const char* c : {"App_Info", "app_info ", "appinfo", "", "plugin:window|close", "lembrado\n"})
        EXPECT_FALSE(comando_permitido(c, "zozoza://app", "main", PDV)) << c;
}

TEST(PoliticaAcesso, Textos) {
    EXPECT_EQ(texto_negado("lembrado"), "Command lembrado not allowed by ACL");
    EXPECT_EQ(texto_nao_encontrado("serial_ler"), "Command serial_ler not found");
}

}  // namespace
}  // namespace zozoza
