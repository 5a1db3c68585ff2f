// The PDV web's typings (sdk/zozoza-pdv.d.ts) name exactly the command table's commands (in the overloads
// of invocar and in NomeComando) and the program's three page events: a command added, renamed or
// dropped on one side only fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "nucleo/janela/eventos_pagina.hpp"
#include "nucleo/ponte/tabela_comandos.hpp"

namespace zozoza {
namespace {

std::set<std::string> achados(const std::string& texto, const std::regex& padrao) {
    std::set<std::string> nomes;
    for (std::sregex_iterator it(texto.begin(), texto.end(), padrao), fim; it != fim; ++it)
        nomes.insert((*it)[1]);
    return nomes;
}

// What one side names and the other does not, both ways, or nothing when they agree.
std::string diferencas(const std::set<std::string>& tabela, const std::set<std::string>& tipos) {
    std::string texto;
    for (const auto& nome : tabela)
        if (!tipos.contains(nome)) texto += "\n  a row of the table, not typed: " + nome;
    for (const auto& nome : tipos)
        if (!tabela.contains(nome)) texto += "\n  typed, no row of the table: " + nome;
    return texto;
}

TEST(Sdk, TiposNomeiamOsComandosEEventosDoPrograma) {
    std::ifstream arquivo(ZOZOZA_SDK_TIPOS);
    ASSERT_TRUE(arquivo) << ZOZOZA_SDK_TIPOS;
    std::stringstream lido;
    lido << arquivo.rdbuf();
    const std::string texto = lido.str();
    std::set<std::string> tabela;
    for (const auto& linha : comandos_do_programa())
        EXPECT_TRUE(tabela.insert(std::string(linha.nome)).second) << "two rows named " << linha.nome;
    // An overload may wrap its arguments onto the next line.
    EXPECT_EQ(diferencas(tabela, achados(texto, std::regex(R"re(invocar\(\s*comando: "([^"]*)")re"))), "")
        << "in the overloads of invocar";
    const auto inicio = texto.find("export type NomeComando =");
    ASSERT_NE(inicio, std::string::npos);
    const auto uniao = texto.substr(inicio, texto.find(';', inicio) - inicio);
    EXPECT_EQ(diferencas(tabela, achados(uniao, std::regex(R"re(\| "([^"]*)")re"))), "") << "in NomeComando";
    const std::set<std::string> eventos{std::string(EVENTO_APP), std::string(EVENTO_ATUALIZACAO),
                                        std::string(EVENTO_ATUALIZACAO_FALHOU),
                                        std::string(EVENTO_PROGRESSO)};
    EXPECT_EQ(achados(texto, std::regex(R"re("([^"]*)": CustomEvent<)re")), eventos);
}

}  // namespace
}  // namespace zozoza
