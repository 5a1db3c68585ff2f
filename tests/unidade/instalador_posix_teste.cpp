// Handing over to an installer for real: the private folder and file, the single argument, no shell,
// failures that leave nothing behind, and the instance lock given up beforehand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "apoio_portavel.hpp"
#include "plataforma/instalador.hpp"
#include "plataforma/instancia_unica.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

std::string ler(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), {}};
}

class Instalador : public ::testing::Test {
protected:
    void SetUp() override {
        // Never used: the installer's folder is made beside the verified file.
        ::setenv("TMPDIR", (pasta / "tmp").c_str(), 1);
        fs::create_directory(pasta / "tmp");
        fs::create_directories(pasta / "cache");
        umask_anterior = ::umask(0077);  // the file must come out executable whatever the umask
    }
    // The next test in this process finds its temporary folder and umask as they were.
    void TearDown() override {
        teste::definir_ambiente("TMPDIR", tmpdir_anterior);
        ::umask(umask_anterior);
    }

    // The folders the installer calls made beside the downloads (and none in $TMPDIR).
    std::vector<fs::path> criadas() {
        std::vector<fs::path> r;
        for (const auto& e : fs::directory_iterator(pasta / "cache"))
            if (e.path().filename().string().starts_with("zozoza-pdv-instalador-")) r.push_back(e.path());
        EXPECT_TRUE(fs::is_empty(pasta / "tmp"));
        return r;
    }
    std::string esperar_registro() {
        for (int i = 0; i < 500 && !fs::exists(pasta / "registro"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ler(pasta / "registro");
    }

    // A verified download as the updater leaves it: in another folder, for the start to move.
    fs::path baixado(const std::string& conteudo) {
        fs::create_directories(pasta / "cache");
        const auto caminho = pasta / "cache" / ("baixado-" + std::to_string(++baixados));
        std::ofstream(caminho, std::ios::binary) << conteudo;
        return caminho;
    }

    const std::optional<std::string> tmpdir_anterior =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    mode_t umask_anterior = 0;
    const teste::PastaTemporaria temporaria_{"zozoza-instalador-teste"};
    const fs::path pasta = temporaria_.caminho;
    int baixados = 0;
};

TEST_F(Instalador, PastaEArquivoPrivadosEUmSoArgumento) {
    // "$@" one per line, then $0; a shell would have expanded the name's `$(...)` had it been used.
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done > '" +
                               (pasta / "r").string() + "'\necho \"zero:$0\" >> '" + (pasta / "r").string() +
                               "'\nmv '" + (pasta / "r").string() + "' '" + (pasta / "registro").string() +
                               "'\n";
    const auto origem = baixado(script);
    auto r = iniciar_instalador(origem, "zozoza-pdv-0.2.0.run");
    ASSERT_TRUE(r.ok()) << r.erro();
    EXPECT_FALSE(fs::exists(origem)) << "moved, not copied";
    const auto registro = esperar_registro();
    auto pastas = criadas();
    ASSERT_EQ(pastas.size(), 1u);
    const auto arquivo = pastas[0] / "zozoza-pdv-0.2.0.run";
    EXPECT_EQ(registro, "arg:--passive\nzero:" + arquivo.string() + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(pastas[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(arquivo.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(ler(arquivo), script);
}

TEST_F(Instalador, FalhasDeixamNadaParaTras) {
    auto r = iniciar_instalador(baixado("isto não é um programa\n"), "instalador");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro(), "Exec format error (os error 8)");
    EXPECT_TRUE(criadas().empty()) << "the folder goes with a failed start";
    for (const char* nome : {"", "../fora", "a/b", ".oculto"}) {
        auto e = iniciar_instalador(baixado("#!/bin/sh\n"), nome);
        ASSERT_FALSE(e.ok()) << nome;
        EXPECT_TRUE(e.erro().starts_with("invalid installer file name")) << e.erro();
    }
    EXPECT_EQ(iniciar_instalador(pasta / "cache" / "sumiu", "instalador").erro(),
              "No such file or directory (os error 2)");
    EXPECT_TRUE(criadas().empty());
}

TEST(LiberarInstancia, ATravaFicaLivreParaOProximo) {
    const teste::PastaTemporaria temporaria{"zozoza-liberar"};
    const fs::path& pasta = temporaria.caminho;
    ::setenv("XDG_RUNTIME_DIR", pasta.c_str(), 1);
    liberar_instancia();  // before any claim: nothing to do
    ASSERT_EQ(reivindicar_instancia("com.zozoza.teste", {}, [](auto) {}), Instancia::primeira);
    auto tentar = [&] {
        int fd = ::open((pasta / "com.zozoza.teste.lock").c_str(), O_RDWR | O_CLOEXEC);
        const bool livre = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        return livre;
    };
    EXPECT_FALSE(tentar()) << "held while the program runs";
    liberar_instancia();
    EXPECT_TRUE(tentar());
    liberar_instancia();  // twice is harmless
    // An installer that did not start: the lock comes back, and a later start is a later start again.
    EXPECT_TRUE(retomar_instancia());
    EXPECT_FALSE(tentar());
    liberar_instancia();
    int outro = ::open((pasta / "com.zozoza.teste.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(outro, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(retomar_instancia()) << "a start made in between holds it now";
    ::close(outro);
    EXPECT_TRUE(retomar_instancia());
}

}  // namespace
}  // namespace zozoza::plataforma
