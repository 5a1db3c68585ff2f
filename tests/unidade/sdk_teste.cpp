// The PDV web's typings (sdk/zozoza-pdv.d.ts) name exactly the command table's commands (in the overloads
// of invocar and in NomeComando) and the program's three page events: a command added, renamed or
// dropped on one side only fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "main/eventos_pagina.hpp"
#include "main/tabela_comandos.hpp"

namespace zozoza {
namespace {

std::set<std::string> achados(const std::string& texto, const std::regex& padrao) {
    std::set<std::string> nomes;
    for (std::sregex_iterator it(texto.begin(), texto.end(), padrao), fim; it != fim; ++it)
        nomes.insert((*it)[1]);
    return nomes;
}

TEST(Sdk, TiposNomeiamOsComandosEEventosDoPrograma) {
    std::ifstream arquivo(ZOZOZA_SDK_TIPOS);
    ASSERT_TRUE(arquivo) << ZOZOZA_SDK_TIPOS;
    std::stringstream texto;
    texto << arquivo.rdbuf();
    std::set<std::string> tabela;
    for (const auto& linha : comandos_do_programa()) tabela.insert(std::string(linha.nome));
    // An overload may wrap its arguments onto the next line.
    EXPECT_EQ(achados(texto.str(), std::regex(R"re(invocar\(\s*comando: "([^"]*)")re")), tabela);
    const auto inicio = texto.str().find("export type NomeComando =");
    ASSERT_NE(inicio, std::string::npos);
    const auto uniao = texto.str().substr(inicio, texto.str().find(';', inicio) - inicio);
    EXPECT_EQ(achados(uniao, std::regex(R"re(\| "([^"]*)")re")), tabela);
    EXPECT_EQ(achados(texto.str(), std::regex(R"re("([^"]*)": CustomEvent<)re")),
              (std::set<std::string>{std::string(EVENTO_APP), std::string(EVENTO_ATUALIZACAO),
                                     std::string(EVENTO_ATUALIZACAO_FALHOU), std::string(EVENTO_PROGRESSO)}));
}

}  // namespace
}  // namespace zozoza
