// Private folders and the atomic replace on POSIX: modes under a permissive umask, leftovers of a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "apoio_portavel.hpp"
#include "plataforma/arquivo.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

class ArquivoPosix : public ::testing::Test {
protected:
    static fs::perms modo(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }
    const teste::PastaTemporaria temporaria_{"arquivo"};
    const fs::path pasta = temporaria_.caminho;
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

// Another local user who made the folder, or can rename one above it, could swap what the program keeps
// there (a verified installer among it): refused, naming the folder. A sticky folder such as /tmp is fine.
TEST_F(ArquivoPosix, PastaQueOutroUsuarioPodeMudarEhRecusada) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folders";
    constexpr uid_t OUTRO = 65534;
    struct Caso {
        const char* nome;
        std::function<fs::path(const fs::path&)> montar;  // the folder asked for, from a fresh base
        std::string recusada;                             // the folder named, empty: accepted
    };
    auto alheia = [](const fs::path& b) {  // the shared cache of a kiosk, made by another user first
        fs::create_directories(b / "com.zozoza.pdv" / "atualizacao");
        ::chown((b / "com.zozoza.pdv").c_str(), OUTRO, OUTRO);
        ::chown((b / "com.zozoza.pdv" / "atualizacao").c_str(), OUTRO, OUTRO);
        ::chmod((b / "com.zozoza.pdv" / "atualizacao").c_str(), 0777);
        return b / "com.zozoza.pdv" / "atualizacao";
    };
    const Caso casos[] = {
        {"another user's folder", alheia, "com.zozoza.pdv/atualizacao"},
        {"another user's folder above", [](const fs::path& b) {
             fs::create_directories(b / "com.zozoza.pdv");
             ::chown((b / "com.zozoza.pdv").c_str(), OUTRO, OUTRO);
             return b / "com.zozoza.pdv" / "atualizacao";
         }, "com.zozoza.pdv"},
        {"a folder above open to all", [](const fs::path& b) {
             fs::create_directories(b / "kiosk");
             ::chmod((b / "kiosk").c_str(), 0777);
             return b / "kiosk" / "com.zozoza.pdv" / "atualizacao";
         }, "kiosk"},
        {"this user's folder open to all", [](const fs::path& b) {
             fs::create_directories(b / "com.zozoza.pdv");
             ::chmod((b / "com.zozoza.pdv").c_str(), 0777);
             return b / "com.zozoza.pdv";
         }, "com.zozoza.pdv"},
        {"a link to a folder", [](const fs::path& b) {
             fs::create_directories(b / "alvo");
             fs::create_directory_symlink(b / "alvo", b / "com.zozoza.pdv");
             return b / "com.zozoza.pdv";
         }, "com.zozoza.pdv"},
        {"a link above, into another user's folder", [](const fs::path& b) {
             fs::create_directories(b / "dele");
             ::chown((b / "dele").c_str(), OUTRO, OUTRO);
             fs::create_directory_symlink(b / "dele", b / "cache");
             return b / "cache" / "com.zozoza.pdv";
         }, "cache"},
        {"a sticky folder open to all above", [](const fs::path& b) {
             fs::create_directories(b / "tmp");
             ::chmod((b / "tmp").c_str(), 01777);
             return b / "tmp" / "com.zozoza.pdv";
         }, ""},
        {"folders missing on the way", [](const fs::path& b) { return b / "a" / "b" / "c"; }, ""},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto base = pasta / std::to_string(++n);
        fs::create_directories(base);
        const mode_t antes = ::umask(0);  // the folders made on the way are private all the same
        const auto alvo = c.montar(base);
        auto feita = criar_pasta_privada(alvo);
        ::umask(antes);
        if (c.recusada.empty()) {
            EXPECT_TRUE(feita.ok()) << feita.erro();
            EXPECT_EQ(modo(alvo), fs::perms::owner_all);
            continue;
        }
        ASSERT_FALSE(feita.ok());
        EXPECT_NE(feita.erro().find("the folder " + (fs::canonical(base) / c.recusada).string()),
                  std::string::npos)
            << feita.erro();
    }
    EXPECT_EQ(modo(pasta / "8" / "a"), fs::perms::owner_all);
}

}  // namespace
}  // namespace zozoza::plataforma
