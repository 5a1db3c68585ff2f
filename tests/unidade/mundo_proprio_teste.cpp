// The privileged step's own process state and its bounded, timed read of the package, for real: hostile
// limits, signals and umask handed over by a caller, a package that is too large or never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "instalador/mundo_proprio.hpp"
#include "instalador/recepcao_pacote.hpp"
#include "instalador/verificacao_pacote.hpp"
#include "minisign_teste.hpp"

namespace zozoza::instalador {
namespace {

using namespace teste;
using namespace std::chrono_literals;

// What `corpo` returns in a forked child (0 when it holds); the caller's state stays the test's own.
int num_filho(const std::function<int()>& corpo) {
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(corpo());
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 100 + WTERMSIG(estado);
}

TEST(MundoProprio, NadaDoChamadorFica) {
    if (::geteuid() != 0) GTEST_SKIP() << "the step runs as root";
    const int r = num_filho([] {
        // As a hostile caller leaves it: small limits, SIGCHLD ignored, SIGTERM blocked, umask 077, a
        // stray descriptor and standard output closed.
        const rlimit pequeno{1100, RLIM_INFINITY}, cpu{5, RLIM_INFINITY}, arquivos{16, 4096};
        ::setrlimit(RLIMIT_FSIZE, &pequeno);
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_NOFILE, &arquivos);
        ::setrlimit(RLIMIT_AS, &pequeno);  // only address space; nothing is allocated after
        ::signal(SIGCHLD, SIG_IGN);
        ::signal(SIGXFSZ, SIG_IGN);
        sigset_t termo;
        sigemptyset(&termo);
        sigaddset(&termo, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &termo, nullptr);
        ::umask(077);
        const int perdido = ::open("/dev/null", O_RDONLY);
        ::close(STDOUT_FILENO);
        if (auto m = preparar_mundo(); !m) {
            std::fprintf(stderr, "%s\n", m.erro().c_str());
            return 1;
        }
        rlimit l{};
        for (int recurso : {RLIMIT_FSIZE, RLIMIT_CPU, RLIMIT_AS})
            if (::getrlimit(recurso, &l) != 0 || l.rlim_cur != RLIM_INFINITY) return 2;
        if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur != 1024) return 3;
        if (::getrlimit(RLIMIT_CORE, &l) != 0 || l.rlim_cur != 0) return 4;
        struct sigaction a {};
        for (int s : {SIGCHLD, SIGXFSZ, SIGPIPE})
            if (::sigaction(s, nullptr, &a) != 0 || a.sa_handler != SIG_DFL) return 5;
        sigset_t mascara;
        ::sigprocmask(SIG_SETMASK, nullptr, &mascara);
        if (sigismember(&mascara, SIGTERM)) return 6;
        if (::umask(0) != 022) return 7;
        if (::fcntl(perdido, F_GETFD) >= 0) return 8;                 // inherited descriptors closed
        if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) return 9;            // standard output open again
        return 0;
    });
    EXPECT_EQ(r, 0);
}

// `ulimit -f` lowers the hard limit too: raised where root may (CAP_SYS_RESOURCE), refused with a line
// naming it where it may not (some containers); never run under it.
TEST(MundoProprio, LimiteRigidoBaixoEhErguidoOuRecusado) {
    if (::geteuid() != 0) GTEST_SKIP() << "the step runs as root";
    const int r = num_filho([] {
        const rlimit pequeno{1100, 1100};
        ::setrlimit(RLIMIT_FSIZE, &pequeno);
        auto m = preparar_mundo();
        rlimit l{};
        ::getrlimit(RLIMIT_FSIZE, &l);
        if (m) return l.rlim_cur == RLIM_INFINITY ? 0 : 2;
        return m.erro() == "the caller's hard FSIZE limit (1100) is below root's default and cannot be raised here"
                   ? 0
                   : 3;
    });
    EXPECT_EQ(r, 0);
}

TEST(MundoProprio, SessaoPropriaSemTerminalEStatusDoFilho) {
    const int r = num_filho([] {
        const pid_t chamador = ::getsid(0);
        return rodar_em_sessao_propria([chamador] {
            if (::getsid(0) != ::getpid() || ::getsid(0) == chamador) return 3;
            return ::open("/dev/tty", O_RDWR) < 0 ? 7 : 4;  // no controlling terminal to open
        });
    });
    EXPECT_EQ(r, 7);
    // A signal from the terminal's process group reaches the waiting process only, which holds it.
    const int parado = num_filho([] {
        return rodar_em_sessao_propria([] {
            ::kill(::getppid(), SIGINT);
            ::kill(::getppid(), SIGTSTP);
            ::usleep(1000);
            return 5;
        });
    });
    EXPECT_EQ(parado, 5);
    EXPECT_EQ(num_filho([] { return rodar_em_sessao_propria([] { return ::raise(SIGKILL); }); }), 1);
}

TEST(MundoProprio, UmaExecucaoPorVez) {
    const teste::PastaTemporaria pasta{"zozoza-trava"};
    const std::filesystem::path trava = pasta.caminho / "passo.lock";
    auto primeira = travar_execucao(trava);
    ASSERT_TRUE(primeira) << primeira.erro();
    auto segunda = travar_execucao(trava);
    ASSERT_FALSE(segunda);
    EXPECT_EQ(segunda.erro(), "refused: another update installation is running (it holds " + trava.string() + ")");
    *primeira = plataforma::Descritor{};
    EXPECT_TRUE(travar_execucao(trava));
}

class Recepcao : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ms = new Minisign();
        chave = *ler_chave_publica(ms->gerar("release"));
    }
    static void TearDownTestSuite() { delete ms; }
    void SetUp() override {
        ASSERT_EQ(::pipe(cano), 0);
        destino = ::open("/dev/null", O_WRONLY);
    }
    void TearDown() override {
        for (int fd : {cano[0], cano[1], destino})
            if (fd >= 0) ::close(fd);
    }
    AssinaturaPacote assinatura(const std::string& conteudo) {
        return std::move(*conferir_assinatura_pacote(
            chave, ms->assinar("release", conteudo, false, "zozoza-pdv 0.2.0 linux-x86_64-deb")));
    }
    static inline Minisign* ms = nullptr;
    static inline ChavePublica chave;
    int cano[2] = {-1, -1};
    int destino = -1;
};

TEST_F(Recepcao, InteiroConfereETodoOutroCasoFalhaComTexto) {
    const std::string pacote(200000, 'p');
    auto sem_parada = [] { return 0; };
    struct Caso {
        std::string enviado;
        bool fechar;
        std::uint64_t limite;
        std::function<int()> parada;
        std::string erro;  // empty: the read and the signature hold
    };
    const Caso casos[] = {
        {pacote, true, TAMANHO_MAXIMO_PACOTE, sem_parada, ""},
        {pacote + "x", true, TAMANHO_MAXIMO_PACOTE, sem_parada, "signature"},
        {pacote, true, 100000, sem_parada, "the package is larger than 0 MiB"},
        // An input that never ends: the deadline, whatever already came.
        {"metade", false, TAMANHO_MAXIMO_PACOTE, sem_parada, "the package did not arrive in time (6 bytes came)"},
        {pacote, false, TAMANHO_MAXIMO_PACOTE, [] { return SIGTERM; }, "stopped by signal 15"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.erro);
        TearDown();
        SetUp();
        auto a = assinatura(pacote);
        const int escritor = cano[1];
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(cano[0]);
            (void)plataforma::escrever_tudo(escritor, c.enviado);
            if (!c.fechar) ::pause();
            std::_Exit(0);
        }
        ::close(cano[1]);
        cano[1] = -1;
        // Only the stalled input waits for its deadline; the others end well before a long one.
        const auto prazo = std::chrono::steady_clock::now() + (c.enviado == "metade" ? 200ms : 120s);
        auto feito = receber_pacote(cano[0], destino, a.verificacao, c.limite, prazo, c.parada);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (feito && c.erro.empty()) {
            EXPECT_TRUE(a.verificacao.concluir());
        } else if (feito) {
            auto valida = a.verificacao.concluir();
            EXPECT_FALSE(valida);
        } else {
            EXPECT_NE(feito.erro().find(c.erro), std::string::npos) << feito.erro();
        }
    }
}

TEST_F(Recepcao, AssinaturaJulgadaAntesDeQualquerByte) {
    const std::string pacote = "conteudo";
    for (const auto& [base64, erro] :
         {std::pair{ms->assinar("release", pacote, true, "zozoza-pdv 0.2.0 linux-x86_64-deb"), "legacy kind"},
          std::pair{ms->assinar("release", pacote, false, "zozoza-pdv 0.2.0 linux-x86_64"), "not for a zozoza-pdv"},
          std::pair{std::string("AAAA"), "cannot be used"}}) {
        auto a = conferir_assinatura_pacote(chave, base64);
        ASSERT_FALSE(a);
        EXPECT_NE(a.erro().find(erro), std::string::npos) << a.erro();
    }
}

}  // namespace
}  // namespace zozoza::instalador
