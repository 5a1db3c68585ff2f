// The Unix single-instance facility for real: forked processes in a temporary $XDG_RUNTIME_DIR.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "apoio_portavel.hpp"
#include "plataforma/instancia_unica.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

// Runs the single-instance code with real processes, sockets and folders. Forked children claim an
// identifier and report through a pipe: one byte tells how the claim ended, and a child that
// became first then writes the message it received. The test process makes the competing claim
// itself or, once it is first, runs the GLib main loop to receive. Folder choice depends on
// environment variables and on the identifier, so both must be set before a child is forked. Waits
// for a peer are bounded, so a broken hand-over shows up as a failed check instead of a hang.
constexpr int ESPERA_MS = 10000;

// Reads from `fd` until end of file or the time runs out.
std::string ler_tudo(int fd) {
    std::string texto;
    char bloco[256];
    pollfd espera{fd, POLLIN, 0};
    // The limit applies to each wait, not to the whole read. A closed pipe also wakes poll, and
    // read then returns 0, which ends the loop.
    while (::poll(&espera, 1, ESPERA_MS) == 1) {
        auto n = ::read(fd, bloco, sizeof bloco);
        if (n <= 0) break;
        texto.append(bloco, static_cast<std::size_t>(n));
    }
    return texto;
}

// Returns 0 on timeout, end of file or error, so a comparison with 'p' or 'e' fails. It takes
// exactly one byte, which leaves the report behind it for ler_tudo.
char ler_byte(int fd) {
    char c = 0;
    pollfd espera{fd, POLLIN, 0};
    if (::poll(&espera, 1, ESPERA_MS) != 1 || ::read(fd, &c, 1) != 1) return 0;
    return c;
}

// Runs the default main loop until `feito` or the time runs out.
template <class Marca>
void rodar_laco_ate(const Marca& feito) {
    // g_get_monotonic_time counts microseconds: 10000 ms * 1000 = 10,000,000, or 10 s.
    const gint64 limite = g_get_monotonic_time() + ESPERA_MS * 1000LL;
    while (!feito && g_get_monotonic_time() < limite) {
        // The iteration does not block, so the flag and the deadline are checked again about every
        // millisecond even when no event arrives.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

class InstanciaUnica : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", pasta_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", dados_.caminho.c_str(), 1);
    }
    void TearDown() override {
        // A child that already ended stays a zombie until waitpid, so its pid is still its own
        // here. Pids that a test has reaped itself must be gone from the list.
        for (pid_t filho : filhos_) {
            ::kill(filho, SIGKILL);
            ::waitpid(filho, nullptr, 0);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_DATA_HOME");
        for (const auto& p : remover_) fs::remove_all(p);
    }

    // The folder of the /tmp fallback for this test's identifier, removed at the end.
    fs::path pasta_tmp() {
        // Built from the identifier as it is now, so a test that changes identificador_ has to do
        // so before calling this.
        fs::path p = "/tmp/" + identificador_ + "-" + std::to_string(::getuid());
        remover_.push_back(p);
        return p;
    }

    // A child that claims the instance, writes 'p' (first) or 'e' (forwarded) to `canal`, and, when
    // first, writes what it receives (folder, activation token, startup id and arguments, NUL-separated)
    // and ends.
    pid_t iniciar_filho(int canal, std::vector<std::string> argumentos = {"zozoza-pdv"}) {
        // The child works on a copy of the fixture and the environment as they stand at this
        // moment; later changes in the test do not reach it.
        pid_t filho = ::fork();
        if (filho != 0) {
            filhos_.push_back(filho);
            return filho;
        }
        bool recebeu = false;
        auto resultado = reivindicar_instancia(identificador_, argumentos, [&](MensagemInstancia m) {
            // '\0' is appended as a char; as a string literal it would add nothing and the fields
            // would run together.
            std::string relato = m.pasta + '\0' + m.ativacao.token + '\0' + m.ativacao.id_inicio + '\0';
            for (const auto& a : m.argumentos) relato += a + '\0';
            (void)!::write(canal, relato.data(), relato.size());
            recebeu = true;
        });
        (void)!::write(canal, resultado == Instancia::primeira ? "p" : "e", 1);
        // The child stays alive as first until one message arrives or 10 s pass. It leaves through
        // _exit, which skips destructors, so its copies of the temporary folders do not delete the
        // ones the test still uses.
        if (resultado == Instancia::primeira) rodar_laco_ate(recebeu);
        ::_exit(0);
    }

    std::string identificador_ = "com.zozoza.pdv.teste";
    const teste::PastaTemporaria temporaria_{"zozoza-instancia"};
    const teste::PastaTemporaria dados_{"zozoza-instancia-dados"};
    // Initialised from temporaria_, so it must stay declared after it.
    const fs::path pasta_ = temporaria_.caminho;
    std::vector<fs::path> remover_;
    std::vector<pid_t> filhos_;
};

struct Cano {
    // -1 marks an end that is not open, which the destructor skips.
    int fd[2] = {-1, -1};
    Cano() { (void)!::pipe(fd); }
    ~Cano() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    // End of file reaches the reader only when every copy of the write end is closed, this
    // process's included. Storing -1 keeps the destructor from closing the descriptor a second
    // time.
    void fechar_escrita() { ::close(std::exchange(fd[1], -1)); }
};

TEST_F(InstanciaUnica, SegundaEncaminhaArgumentosEPastaParaAPrimeira) {
    Cano cano;
    iniciar_filho(cano.fd[1]);
    // Waiting for 'p' makes sure the child holds the instance before this process makes its own
    // claim.
    ASSERT_EQ(ler_byte(cano.fd[0]), 'p');
    cano.fechar_escrita();

    // What a launcher puts in the environment of the start it launches goes with the hand-over.
    ::setenv("XDG_ACTIVATION_TOKEN", "sway-token-7", 1);
    ::setenv("DESKTOP_STARTUP_ID", "painel-12_TIME3456", 1);
    // The space, the accented letters and the empty last argument must arrive unchanged. The empty
    // one shows as a second NUL in a row at the end of the report.
    const std::vector<std::string> argumentos = {"zozoza-pdv", "--qualquer", "com espaço", "ação", ""};
    EXPECT_EQ(reivindicar_instancia(identificador_, argumentos, [](auto) { FAIL() << "not first"; }),
              Instancia::encaminhada);
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");

    std::string esperado = fs::current_path().string() + '\0' + "sway-token-7" + '\0' + "painel-12_TIME3456" + '\0';
    for (const auto& a : argumentos) esperado += a + '\0';
    // Returns once the child has reported and exited, since its copy of the write end was the last
    // one open.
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
    // The pid is already reaped and may be given to another process, so TearDown must not signal
    // it.
    filhos_.clear();
    ASSERT_TRUE(fs::exists(pasta_ / (identificador_ + ".sock"))) << "the dead instance's socket stays behind";

    // This process becomes first, and its channel works: a later start reaches it.
    std::vector<std::string> recebidos;
    bool recebeu = false;
    ASSERT_EQ(reivindicar_instancia(identificador_, {"zozoza-pdv"},
                                    [&](auto mensagem) {
                                        recebidos = mensagem.argumentos;
                                        recebeu = true;
                                    }),
              Instancia::primeira);
    Cano outro;
    iniciar_filho(outro.fd[1], {"zozoza-pdv", "depois"});
    // This process is the receiver now, so it has to run the loop itself. If nothing arrives
    // within 10 s, recebidos stays empty and the last check fails.
    rodar_laco_ate(recebeu);
    EXPECT_EQ(ler_byte(outro.fd[0]), 'e');
    EXPECT_EQ(recebidos, (std::vector<std::string>{"zozoza-pdv", "depois"}));
}

TEST_F(InstanciaUnica, SemXdgRuntimeDirUsaPastaPrivadaEmTmp) {
    ::unsetenv("XDG_RUNTIME_DIR");
    // /tmp is shared between runs, so the pid keeps this one apart from others.
    identificador_ = "com.zozoza.pdv.teste-" + std::to_string(::getpid());
    const fs::path privada = "/tmp/" + identificador_ + "-" + std::to_string(::getuid());
    remover_.push_back(privada);

    Cano cano;
    iniciar_filho(cano.fd[1]);
    ASSERT_EQ(ler_byte(cano.fd[0]), 'p');
    struct stat info {};
    // lstat does not follow links, so a link to a directory would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(privada.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_TRUE(fs::exists(privada / (identificador_ + ".sock")));
    EXPECT_EQ(reivindicar_instancia(identificador_, {"zozoza-pdv"}, [](auto) {}),
              Instancia::encaminhada);
}

TEST_F(InstanciaUnica, PastaEmTmpQueOutrosAlcancamNaoEhUsada) {
    ::unsetenv("XDG_RUNTIME_DIR");
    identificador_ = "com.zozoza.pdv.teste-aberta-" + std::to_string(::getpid());
    const fs::path aberta = "/tmp/" + identificador_ + "-" + std::to_string(::getuid());
    remover_.push_back(aberta);
    // mkdir's mode is cut by the umask (0777 with umask 022 gives 0755), hence the chmod after it.
    // The assertion also proves that the folder did not exist before.
    ASSERT_EQ(::mkdir(aberta.c_str(), 0777), 0);
    ::chmod(aberta.c_str(), 0777);

    Cano cano;
    iniciar_filho(cano.fd[1]);
    EXPECT_EQ(ler_byte(cano.fd[0]), 'p');
    EXPECT_TRUE(fs::is_empty(aberta)) << "no lock or socket in a folder others can write";
    // The next private folder (the data folder) holds the lock instead: still one instance.
    EXPECT_EQ(reivindicar_instancia(identificador_, {"zozoza-pdv"}, [](auto) {}),
              Instancia::encaminhada);
}

// $XDG_RUNTIME_DIR gets the checks of the /tmp fallback: a link, another owner or a folder others may
// enter is passed over for the next private folder, where the instances still meet.
TEST_F(InstanciaUnica, XdgRuntimeDirQueNaoEhPrivadoEhPassado) {
    identificador_ = "com.zozoza.pdv.teste-xdg-" + std::to_string(::getpid());
    // The link's target is itself a proper 0700 folder, so the link case can be refused only for
    // being a link.
    const fs::path privada = pasta_ / "privada";
    ASSERT_EQ(::mkdir(privada.c_str(), 0700), 0);
    struct Caso {
        const char* nome;
        std::function<fs::path()> preparar;  // the value of XDG_RUNTIME_DIR
    };
    std::vector<Caso> casos = {
        {"link",
         [&] {
             fs::create_directory_symlink(privada, pasta_ / "link");
             return pasta_ / "link";
         }},
        {"aberta",
         [&] {
             fs::create_directory(pasta_ / "aberta");
             ::chmod((pasta_ / "aberta").c_str(), 0755);
             return pasta_ / "aberta";
         }},
    };
    // Giving a folder to another owner takes root; other users run just the first two cases. The
    // mode is 0700 there, so the owner is the only thing wrong with it.
    if (::getuid() == 0) {
        casos.push_back({"de outro dono", [&] {
                             fs::create_directory(pasta_ / "alheia");
                             ::chmod((pasta_ / "alheia").c_str(), 0700);
                             (void)!::chown((pasta_ / "alheia").c_str(), 65534, 65534);
                             return pasta_ / "alheia";
                         }});
    }
    const auto tmp = pasta_tmp();
    // From the second case on, the /tmp folder still holds what the killed child before left, and
    // the new child must become first all the same.
    for (auto& caso : casos) {
        auto recusada = caso.preparar();
        ::setenv("XDG_RUNTIME_DIR", recusada.c_str(), 1);
        Cano cano;
        pid_t primeira = iniciar_filho(cano.fd[1]);
        ASSERT_EQ(ler_byte(cano.fd[0]), 'p') << caso.nome;
        EXPECT_TRUE(fs::is_empty(privada)) << caso.nome;
        EXPECT_FALSE(fs::exists(recusada / (identificador_ + ".lock"))) << caso.nome;
        EXPECT_TRUE(fs::exists(tmp / (identificador_ + ".sock"))) << caso.nome;
        EXPECT_EQ(reivindicar_instancia(identificador_, {"zozoza-pdv"}, [](auto) {}),
                  Instancia::encaminhada)
            << caso.nome;
        ::kill(primeira, SIGKILL);
        ::waitpid(primeira, nullptr, 0);
        // Already reaped above, so TearDown must not signal this pid.
        std::erase(filhos_, primeira);
    }
}

// Connects to the channel, optionally sends `enviar`, and tells how many seconds passed until the first
// instance hung up (a negative value: it never did within 8 s).
double segundos_ate_desligar(const fs::path& soquete, const std::string& enviar) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    // The structure is zeroed and one byte is held back, so the path stays NUL-terminated.
    std::strncpy(endereco.sun_path, soquete.c_str(), sizeof endereco.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) return -2;
    const auto inicio = std::chrono::steady_clock::now();
    (void)!::send(fd, enviar.data(), enviar.size(), MSG_NOSIGNAL);
    char bloco[64];
    pollfd espera{fd, POLLIN, 0};
    double resultado = -1;
    while (::poll(&espera, 1, 8000) == 1) {
        // Bytes that arrive are discarded and the wait starts over. End of file and a read error,
        // such as a reset connection, both count as hanging up.
        if (::read(fd, bloco, sizeof bloco) <= 0) {
            resultado = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            break;
        }
    }
    ::close(fd);
    return resultado;
}

TEST_F(InstanciaUnica, CanalCortaLinhaLongaEParceiroCalado) {
    std::atomic<bool> feito = false;  // set by the other thread
    ASSERT_EQ(reivindicar_instancia(identificador_, {"zozoza-pdv"}, [](auto) { FAIL(); }),
              Instancia::primeira);
    const auto soquete = pasta_ / (identificador_ + ".sock");
    double longa = 0, calado = 0;
    // This process is both ends of the channel: the client blocks in its own thread while the main
    // thread keeps the loop running to serve it.
    std::thread outro([&] {
        // 70 * 1024 is 71,680 bytes with no newline, beyond the 65,536 of 64 KiB.
        longa = segundos_ate_desligar(soquete, std::string(70 * 1024, 'x'));
        calado = segundos_ate_desligar(soquete, "");
        feito = true;
    });
    rodar_laco_ate(feito);
    // The join comes before longa and calado are read, as the other thread writes them.
    outro.join();
    EXPECT_GE(longa, 0) << "a line past 64 KiB must be dropped";
    EXPECT_LT(longa, 1.0);
    EXPECT_GE(calado, 1.5) << "a silent peer gets the hand-over's time";
    EXPECT_LT(calado, 4.0);
}

TEST_F(InstanciaUnica, TravaQueEhUmLinkNaoEhSeguida) {
    identificador_ = "com.zozoza.pdv.teste-link-" + std::to_string(::getpid());
    const auto alvo = pasta_ / "alvo";
    // The target does not exist, so opening the lock through the link with creation would make it
    // appear. Its absence afterwards shows that the link was not followed.
    fs::create_symlink(alvo, pasta_ / (identificador_ + ".lock"));
    const auto tmp = pasta_tmp();
    Cano cano;
    iniciar_filho(cano.fd[1]);
    ASSERT_EQ(ler_byte(cano.fd[0]), 'p');
    EXPECT_FALSE(fs::exists(alvo)) << "the planted link was followed";
    EXPECT_TRUE(fs::exists(tmp / (identificador_ + ".lock")));
}

}  // namespace
}  // namespace zozoza::plataforma
