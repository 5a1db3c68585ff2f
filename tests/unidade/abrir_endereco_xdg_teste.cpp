// Handing an address to xdg-open: one argument as it stands, no shell, and the system's text on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apoio_portavel.hpp"
#include "plataforma/abrir_endereco.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

// Tests abrir_endereco with a temporary folder on PATH, so each test decides what xdg-open is: a
// recording script, absent, or a file that cannot be executed. In the success case the script
// leaves its arguments in a file, which the test waits for and compares. PATH belongs to the whole
// process, so SetUp keeps the old value and TearDown puts it back.
class AbrirEndereco : public ::testing::Test {
protected:
    void SetUp() override {
        const char* antes = std::getenv("PATH");
        path_original = antes ? antes : "";
    }
    void TearDown() override { setenv("PATH", path_original.c_str(), 1); }
    // A stand-in opener that writes its arguments, one per line, to `registro`.
    void instalar_abridor() {
        const auto abridor = pasta / "xdg-open";
        // The script writes to a .tmp file and renames it with mv, so `registro` appears only once
        // complete and the polling test cannot read half of it.
        std::ofstream(abridor) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                               << registro().string() << ".tmp\"\nmv \"" << registro().string() << ".tmp\" \""
                               << registro().string() << "\"\n";
        fs::permissions(abridor, fs::perms::owner_all);
        setenv("PATH", (pasta.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    fs::path registro() const { return pasta / "registro"; }
    std::string esperar_registro() {
        // Waits at most about 200 x 10 ms = 2 s; if the file never appears, the result is an empty
        // string.
        for (int i = 0; i < 200 && !fs::exists(registro()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(registro());
        return std::string{std::istreambuf_iterator<char>(f), {}};
    }

    // Must stay declared before `pasta`, which is initialized from it.
    const teste::PastaTemporaria temporaria_{"abrir-endereco"};
    const fs::path pasta = temporaria_.caminho;
    std::string path_original;
};

TEST_F(AbrirEndereco, UmArgumentoComoEsta) {
    instalar_abridor();
    // Shell syntax in the address must arrive as plain text, never run.
    const std::string endereco = "mailto:a@b.c?subject=Zozoza%20PDV&x=$(touch pwned);`id` 'q' \"d\"";
    ASSERT_TRUE(abrir_endereco(endereco).ok());
    EXPECT_EQ(esperar_registro(), endereco + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(AbrirEndereco, SemAbridorNoPathDizQualPacoteInstalar) {
    setenv("PATH", pasta.c_str(), 1);
    auto r = abrir_endereco("https://painel.zozoza.com.br");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro(), "xdg-open não está instalado: instale o pacote xdg-utils");
}

TEST_F(AbrirEndereco, AbridorSemPermissaoFalhaComOTextoDoSistema) {
    const auto abridor = pasta / "xdg-open";
    std::ofstream(abridor) << "#!/bin/sh\n";
    fs::permissions(abridor, fs::perms::owner_read | fs::perms::owner_write);
    setenv("PATH", pasta.c_str(), 1);
    auto r = abrir_endereco("https://painel.zozoza.com.br");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace zozoza::plataforma
