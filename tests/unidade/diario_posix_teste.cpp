// The POSIX log file for real, in a temporary folder: privacy, rotation, two writers, refusals, cut lines.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

#include "apoio_portavel.hpp"
#include "plataforma/arquivo_diario.hpp"
#include "plataforma/pasta_dados.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

class DiarioPosix : public ::testing::Test {
protected:
    std::unique_ptr<ArquivoDiario> abrir(std::uint64_t limite = 1024 * 1024) const {
        auto aberto = abrir_arquivo_diario(arquivo_, limite);
        EXPECT_TRUE(aberto.ok()) << aberto.erro();
        return aberto.ok() ? std::move(*aberto) : nullptr;
    }

    static std::string ler(const fs::path& caminho) {
        std::ifstream entrada(caminho, std::ios::binary);
        std::stringstream texto;
        texto << entrada.rdbuf();
        return texto.str();
    }

    static unsigned modo(const fs::path& caminho) {
        struct stat info {};
        return ::stat(caminho.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }

    const teste::PastaTemporaria temporaria_{"zozoza-diario"};
    const fs::path raiz_ = temporaria_.caminho;
    const fs::path arquivo_ = raiz_ / "estado/com.zozoza.pdv/zozoza-pdv.log";
};

TEST_F(DiarioPosix, ArquivoEPastaSaoPrivadosQualquerQueSejaAUmask) {
    for (mode_t mascara : {mode_t{0}, mode_t{022}}) {
        fs::remove_all(raiz_ / "estado");
        const auto antes = ::umask(mascara);
        auto diario = abrir();
        ::umask(antes);
        ASSERT_TRUE(diario);
        ASSERT_TRUE(diario->acrescentar("uma linha\n").ok());
        EXPECT_EQ(modo(arquivo_), 0600u) << "umask " << mascara;
        EXPECT_EQ(modo(arquivo_.parent_path()), 0700u) << "umask " << mascara;
    }
    // Left open by a copy or an older version: tightened when opened.
    fs::permissions(arquivo_, fs::perms(0644));
    fs::permissions(arquivo_.parent_path(), fs::perms(0755));
    ASSERT_TRUE(abrir());
    EXPECT_EQ(modo(arquivo_), 0600u);
    EXPECT_EQ(modo(arquivo_.parent_path()), 0700u);
    EXPECT_EQ(ler(arquivo_), "uma linha\n") << "opening appends, never truncates";
}

TEST_F(DiarioPosix, GiraAoPassarDoLimiteEGuardaUmAntigo) {
    const std::string linha(29, 'x');
    auto diario = abrir(100);
    ASSERT_TRUE(diario);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(diario->acrescentar(std::to_string(i) + linha + "\n").ok());
        EXPECT_LE(fs::file_size(arquivo_), 100u);
    }
    // 31 bytes a line: three fit in 100, so lines 0-2, 3-5, 6-8 filled a file each, and 9 began one.
    EXPECT_EQ(ler(arquivo_), "9" + linha + "\n");
    EXPECT_EQ(ler(arquivo_.string() + ".1"), "6" + linha + "\n7" + linha + "\n8" + linha + "\n");
    EXPECT_FALSE(fs::exists(arquivo_.string() + ".2"));
    EXPECT_EQ(modo(arquivo_), 0600u);
}

// A second start of the program has the same file open: whichever rotates first, the other must not
// rotate again over what the first kept.
TEST_F(DiarioPosix, DuasPartidasNaoGiramDuasVezes) {
    const std::string linha(29, 'x');
    auto primeira = abrir(100), segunda = abrir(100);
    ASSERT_TRUE(primeira && segunda);
    for (char c : {'a', 'b', 'c'}) ASSERT_TRUE(primeira->acrescentar(c + linha + "\n").ok());
    ASSERT_TRUE(segunda->acrescentar("d" + linha + "\n").ok());   // rotates
    ASSERT_TRUE(primeira->acrescentar("e" + linha + "\n").ok());  // its file is the old one now
    EXPECT_EQ(ler(arquivo_.string() + ".1"), "a" + linha + "\nb" + linha + "\nc" + linha + "\n");
    EXPECT_EQ(ler(arquivo_), "d" + linha + "\ne" + linha + "\n");
}

TEST_F(DiarioPosix, OQueNaoEhArquivoComumOuPastaImpossivelEhRecusado) {
    fs::create_directories(arquivo_.parent_path());
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
    };
    const Caso casos[] = {
        // Opening a FIFO for writing would wait for a reader: the test would hang here.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(arquivo_.c_str(), 0600), 0); }},
        {"a link", [&] { fs::create_symlink(raiz_ / "alvo", arquivo_); }},
        {"a folder", [&] { fs::create_directory(arquivo_); }},
    };
    for (const auto& caso : casos) {
        fs::remove_all(arquivo_);
        caso.preparar();
        auto aberto = abrir_arquivo_diario(arquivo_, 1000);
        EXPECT_FALSE(aberto.ok()) << caso.nome;
    }
    EXPECT_FALSE(fs::exists(raiz_ / "alvo")) << "a link is never followed";

    fs::remove_all(raiz_ / "estado");
    std::ofstream(raiz_ / "estado") << "a file where the folder goes";
    auto sem_pasta = abrir_arquivo_diario(arquivo_, 1000);
    ASSERT_FALSE(sem_pasta.ok());
    EXPECT_NE(sem_pasta.erro().find("(os error 20)"), std::string::npos) << sem_pasta.erro();
}

// A write cut short (here by the file-size limit, as a full disk would) fails; the file opened again
// starts on a fresh line, so the cut line does not swallow the next one.
TEST_F(DiarioPosix, EscritaCortadaFalhaEAProximaComecaEmLinhaNova) {
    auto diario = abrir();
    ASSERT_TRUE(diario);
    ASSERT_TRUE(diario->acrescentar("inteira\n").ok());
    auto sinal_antes = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit antes {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    struct rlimit pequeno = antes;
    pequeno.rlim_cur = 12;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &pequeno), 0);
    auto cortada = diario->acrescentar("cortada no meio\n");
    ::setrlimit(RLIMIT_FSIZE, &antes);
    ::signal(SIGXFSZ, sinal_antes);
    ASSERT_FALSE(cortada.ok());
    EXPECT_EQ(cortada.erro(), "File too large (os error 27)");
    diario = abrir();
    ASSERT_TRUE(diario);
    ASSERT_TRUE(diario->acrescentar("seguinte\n").ok());
    EXPECT_EQ(ler(arquivo_), "inteira\ncort\nseguinte\n");
}

TEST(CabecalhoLinha, HoraLocalComMilissegundosFusoEProcesso) {
    const char* tz_antes = std::getenv("TZ");
    const std::string guardado = tz_antes ? tz_antes : "";
    // 2026-12-03 17:05:09.123 UTC.
    const auto quando = std::chrono::system_clock::time_point(std::chrono::milliseconds(1796317509123LL));
    const std::string pid = " [" + std::to_string(::getpid()) + "]";
    struct Caso {
        const char* tz;
        std::string esperado;
    };
    const Caso casos[] = {
        {"UTC0", "2026-12-03 17:05:09.123 +0000" + pid},
        {"BRT3", "2026-12-03 14:05:09.123 -0300" + pid},
        {"IST-5:30", "2026-12-03 22:35:09.123 +0530" + pid},
    };
    for (const auto& caso : casos) {
        ::setenv("TZ", caso.tz, 1);
        ::tzset();
        EXPECT_EQ(cabecalho_linha(quando), caso.esperado) << caso.tz;
    }
    EXPECT_TRUE(std::regex_match(cabecalho_linha(std::chrono::system_clock::now()),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} \[\d+\])")));
    if (tz_antes)
        ::setenv("TZ", guardado.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(PastaEstado, XdgStateHomeOuLocalStateDoHome) {
    ::setenv("HOME", "/home/caixa", 1);
    ::setenv("XDG_STATE_HOME", "/var/estado", 1);
    EXPECT_EQ(pasta_estado_local(), fs::path("/var/estado"));
    ::setenv("XDG_STATE_HOME", "relativo", 1);  // not absolute: ignored, as the scheme says
    EXPECT_EQ(pasta_estado_local(), fs::path("/home/caixa/.local/state"));
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(pasta_estado_local(), fs::path("/home/caixa/.local/state"));
}

// GLib's warnings reach standard error by GLib's own writer, not std::cerr: they are mirrored as well,
// and standard error still gets them as before.
TEST(MensagensBibliotecas, AvisosDaGlibVaoAoDiarioEContinuamNoStderr) {
    std::mutex trava;
    std::vector<std::string> linhas;
    espelhar_mensagens_bibliotecas([&](std::string_view linha) {
        std::lock_guard guarda(trava);
        linhas.emplace_back(linha);
    });
    ::testing::internal::CaptureStderr();
    g_log("Zozoza-Teste", G_LOG_LEVEL_WARNING, "aviso %d\nsegunda linha", 1);
    g_log("Zozoza-Teste", G_LOG_LEVEL_DEBUG, "depuração que ninguém pediu");
    const std::string erros = ::testing::internal::GetCapturedStderr();
    espelhar_mensagens_bibliotecas({});
    g_log("Zozoza-Teste", G_LOG_LEVEL_WARNING, "depois do fim");
    ASSERT_EQ(linhas.size(), 2u) << erros;
    EXPECT_NE(linhas[0].find("Zozoza-Teste-WARNING **: "), std::string::npos) << linhas[0];
    EXPECT_TRUE(linhas[0].ends_with(": aviso 1")) << linhas[0];
    EXPECT_EQ(linhas[1], "segunda linha");
    // GLib's writer reads the clock on its own, so the two lines may differ in the time's last digit.
    const std::regex hora(R"(\d\d:\d\d:\d\d\.\d{3})");
    EXPECT_NE(std::regex_replace(erros, hora, "H").find(std::regex_replace(linhas[0], hora, "H")), std::string::npos)
        << "standard error keeps GLib's own line: " << erros;
    EXPECT_EQ(erros.find("depuração"), std::string::npos);
}

}  // namespace
}  // namespace zozoza::plataforma
