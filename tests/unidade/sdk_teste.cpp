// The PDV web's typings (sdk/zozoza-pdv.d.ts) name exactly the program's sixteen commands and its three
// page events: a command added, renamed or dropped on one side only fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "main/politica_acesso.hpp"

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
    const auto comandos = achados(texto.str(), std::regex(R"re(invocar\(comando: "([^"]*)")re"));
    EXPECT_EQ(comandos.size(), 16u);
    for (const auto& nome : comandos) EXPECT_TRUE(comando_do_programa(nome)) << nome;
    EXPECT_EQ(achados(texto.str(), std::regex(R"re("([^"]*)": CustomEvent<)re")),
              (std::set<std::string>{"zozoza-pdv-app", "zozoza-pdv-atualizacao", "zozoza-pdv-progresso"}));
}

}  // namespace
}  // namespace zozoza
