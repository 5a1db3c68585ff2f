// Private folders and the atomic replace on POSIX: modes under a permissive umask, leftovers of a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "plataforma/arquivo.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

class ArquivoPosix : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modelo = (fs::temp_directory_path() / "arquivo-XXXXXX").string();
        pasta = ::mkdtemp(modelo.data());
    }
    void TearDown() override { fs::remove_all(pasta); }
    static fs::perms modo(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }
    fs::path pasta;
};

TEST_F(ArquivoPosix, PastaPrivadaERestosDeUmaQuedaRemovidos) {
    const mode_t antes = ::umask(022);
    const auto dados = pasta / "dados" / "com.zozoza.pdv";
    ASSERT_TRUE(criar_pasta_privada(dados));
    const auto destino = dados / "lembrado.json";
    ASSERT_TRUE(substituir_arquivo(destino, "{}"));
    ::umask(antes);
    EXPECT_EQ(modo(dados), fs::perms::owner_all);
    EXPECT_EQ(modo(destino), fs::perms::owner_read | fs::perms::owner_write);

    // What a crash between writing and renaming leaves; a name of another form is not ours to remove.
    for (const char* nome :
         {"lembrado.json.a1B2c3", "lembrado.json.Zz9999", "lembrado.json.bak", "outro.a1B2c3"})
        std::ofstream(dados / nome) << "resto";
    ::chmod(dados.c_str(), 0755);  // as an earlier version left it
    ASSERT_TRUE(criar_pasta_privada(dados));
    EXPECT_EQ(modo(dados), fs::perms::owner_all);
    ASSERT_TRUE(substituir_arquivo(destino, "{\"x\":1}"));
    std::set<std::string> nomes;
    for (const auto& e : fs::directory_iterator(dados)) nomes.insert(e.path().filename().string());
    EXPECT_EQ(nomes, (std::set<std::string>{"lembrado.json", "lembrado.json.bak", "outro.a1B2c3"}));
}

TEST_F(ArquivoPosix, PastaQueEhArquivoFalhaComTexto) {
    std::ofstream(pasta / "arquivo") << "x";
    auto feita = criar_pasta_privada(pasta / "arquivo");
    ASSERT_FALSE(feita);
    EXPECT_EQ(feita.erro(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace zozoza::plataforma
