// The Unix single-instance facility for real: forked processes in a temporary $XDG_RUNTIME_DIR.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "plataforma/instancia_unica.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

constexpr int ESPERA_MS = 10000;

// Reads from `fd` until end of file or the time runs out.
std::string ler_tudo(int fd) {
    std::string texto;
    char bloco[256];
    pollfd espera{fd, POLLIN, 0};
    while (::poll(&espera, 1, ESPERA_MS) == 1) {
        auto n = ::read(fd, bloco, sizeof bloco);
        if (n <= 0) break;
        texto.append(bloco, static_cast<std::size_t>(n));
    }
    return texto;
}

char ler_byte(int fd) {
    char c = 0;
    pollfd espera{fd, POLLIN, 0};
    if (::poll(&espera, 1, ESPERA_MS) != 1 || ::read(fd, &c, 1) != 1) return 0;
    return c;
}

// Runs the default main loop until `feito` or the time runs out.
void rodar_laco_ate(const bool& feito) {
    const gint64 limite = g_get_monotonic_time() + ESPERA_MS * 1000LL;
    while (!feito && g_get_monotonic_time() < limite) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

class InstanciaUnica : public ::testing::Test {
protected:
    void SetUp() override {
        char modelo[] = "/tmp/zozoza-instancia-XXXXXX";
        ASSERT_NE(::mkdtemp(modelo), nullptr);
        pasta_ = modelo;
        ::setenv("XDG_RUNTIME_DIR", pasta_.c_str(), 1);
    }
    void TearDown() override {
        for (pid_t filho : filhos_) {
            ::kill(filho, SIGKILL);
            ::waitpid(filho, nullptr, 0);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(pasta_);
    }

    // A child that claims the instance, writes 'p' (first) or 'e' (forwarded) to `canal`, and, when
    // first, writes what it receives (folder and arguments, NUL-separated) and ends.
    pid_t iniciar_filho(int canal, std::vector<std::string> argumentos = {"zozoza-pdv"}) {
        pid_t filho = ::fork();
        if (filho != 0) {
            filhos_.push_back(filho);
            return filho;
        }
        bool recebeu = false;
        auto resultado = reivindicar_instancia(identificador_, argumentos, [&](auto args, auto pasta) {
            std::string relato = pasta + '\0';
            for (const auto& a : args) relato += a + '\0';
            (void)!::write(canal, relato.data(), relato.size());
            recebeu = true;
        });
        (void)!::write(canal, resultado == Instancia::primeira ? "p" : "e", 1);
        if (resultado == Instancia::primeira) rodar_laco_ate(recebeu);
        ::_exit(0);
    }

    std::string identificador_ = "com.zozoza.pdv.teste";
    fs::path pasta_;
    std::vector<pid_t> filhos_;
};

struct Cano {
    int fd[2] = {-1, -1};
    Cano() { (void)!::pipe(fd); }
    ~Cano() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void fechar_escrita() { ::close(std::exchange(fd[1], -1)); }
};

TEST_F(InstanciaUnica, SegundaEncaminhaArgumentosEPastaParaAPrimeira) {
    Cano cano;
    iniciar_filho(cano.fd[1]);
    ASSERT_EQ(ler_byte(cano.fd[0]), 'p');
    cano.fechar_escrita();

    const std::vector<std::string> argumentos = {"zozoza-pdv", "--qualquer", "com espaço", "ação", ""};
    EXPECT_EQ(reivindicar_instancia(identificador_, argumentos, [](auto, auto) { FAIL() << "not first"; }),
              Instancia::encaminhada);

    std::string esperado = fs::current_path().string() + '\0';
    for (const auto& a : argumentos) esperado += a + '\0';
    EXPECT_EQ(ler_tudo(cano.fd[0]), esperado);

    struct stat info {};
    ASSERT_EQ(::stat((pasta_ / (identificador_ + ".sock")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InstanciaUnica, PrimeiraMortaNaoBloqueiaANova) {
    Cano cano;
    pid_t primeira = iniciar_filho(cano.fd[1]);
    ASSERT_EQ(ler_byte(cano.fd[0]), 'p');
    ::kill(primeira, SIGKILL);
    ::waitpid(primeira, nullptr, 0);
    filhos_.clear();
    ASSERT_TRUE(fs::exists(pasta_ / (identificador_ + ".sock"))) << "the dead instance's socket stays behind";

    // This process becomes first, and its channel works: a later start reaches it.
    std::vector<std::string> recebidos;
    bool recebeu = false;
    ASSERT_EQ(reivindicar_instancia(identificador_, {"zozoza-pdv"},
                                    [&](auto args, auto) {
                                        recebidos = args;
                                        recebeu = true;
                                    }),
              Instancia::primeira);
    Cano outro;
    iniciar_filho(outro.fd[1], {"zozoza-pdv", "depois"});
    rodar_laco_ate(recebeu);
    EXPECT_EQ(ler_byte(outro.fd[0]), 'e');
    EXPECT_EQ(recebidos, (std::vector<std::string>{"zozoza-pdv", "depois"}));
}

TEST_F(InstanciaUnica, SemXdgRuntimeDirUsaPastaPrivadaEmTmp) {
    ::unsetenv("XDG_RUNTIME_DIR");
    identificador_ = "com.zozoza.pdv.teste-" + std::to_string(::getpid());
    const fs::path privada = "/tmp/" + identificador_ + "-" + std::to_string(::getuid());
    pasta_ = privada;  // removed by TearDown

    Cano cano;
    iniciar_filho(cano.fd[1]);
    ASSERT_EQ(ler_byte(cano.fd[0]), 'p');
    struct stat info {};
    ASSERT_EQ(::lstat(privada.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_TRUE(fs::exists(privada / (identificador_ + ".sock")));
    EXPECT_EQ(reivindicar_instancia(identificador_, {"zozoza-pdv"}, [](auto, auto) {}),
              Instancia::encaminhada);
}

TEST_F(InstanciaUnica, PastaEmTmpQueOutrosAlcancamNaoEhUsada) {
    ::unsetenv("XDG_RUNTIME_DIR");
    identificador_ = "com.zozoza.pdv.teste-aberta-" + std::to_string(::getpid());
    const fs::path aberta = "/tmp/" + identificador_ + "-" + std::to_string(::getuid());
    pasta_ = aberta;
    ASSERT_EQ(::mkdir(aberta.c_str(), 0777), 0);
    ::chmod(aberta.c_str(), 0777);

    Cano cano;
    iniciar_filho(cano.fd[1]);
    EXPECT_EQ(ler_byte(cano.fd[0]), 'p');
    EXPECT_TRUE(fs::is_empty(aberta)) << "no lock or socket in a folder others can write";
}

}  // namespace
}  // namespace zozoza::plataforma
