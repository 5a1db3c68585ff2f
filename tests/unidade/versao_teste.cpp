// One version: the project's (CMakeLists.txt), which the build gives the program; the files that cannot be
// generated from it (the page API's package and typings, the Debian changelog's first entry) say the same.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/identidade.hpp"

namespace zozoza {
namespace {

std::string ler(const std::string& relativo) {
    std::ifstream arquivo(std::string(ZOZOZA_RAIZ) + "/" + relativo);
    std::stringstream texto;
    texto << arquivo.rdbuf();
    return texto.str();
}

TEST(Versao, CadaArquivoDizAVersaoDoProjeto) {
    const std::string versao(VERSAO);
    ASSERT_TRUE(std::regex_match(versao, std::regex(R"(\d+\.\d+\.\d+)"))) << versao;
    struct Caso {
        const char* arquivo;
        const char* padrao;  // its first group is the version
    };
    for (const Caso& c : {Caso{"sdk/package.json", R"re("version": "([^"]+)")re"},
                          Caso{"sdk/package-lock.json", R"re("version": "([^"]+)")re"},
                          Caso{"sdk/zozoza-pdv.d.ts", R"(Zozoza PDV (\d+\.\d+\.\d+)\.)"},
                          Caso{"debian/changelog", R"(^zozoza-pdv \(([^)]+)\))"}}) {
        const auto texto = ler(c.arquivo);
        std::smatch achado;
        ASSERT_TRUE(std::regex_search(texto, achado, std::regex(c.padrao))) << c.arquivo;
        EXPECT_EQ(achado[1].str(), versao) << c.arquivo;
    }
}

}  // namespace
}  // namespace zozoza
