// The privileged step's own process state, made before it reads anything: a caller's file-size limit or
// ignored SIGCHLD once killed dpkg half-way, and a ^Z in its terminal held dpkg's lock.
#include "instalador/mundo_proprio.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "plataforma/erro_sistema.hpp"

namespace zozoza::instalador {
namespace {

using plataforma::Descritor;
using plataforma::texto_erro_sistema;

constexpr rlim_t SEM_LIMITE = RLIM_INFINITY;

struct Limite {
    int recurso;
    const char* nome;
    rlim_t suave, rigido;
};

// The kernel's defaults for a root process on Debian 12; no core file of a privileged process.
const Limite LIMITES[] = {
    {RLIMIT_CPU, "CPU", SEM_LIMITE, SEM_LIMITE},
    {RLIMIT_FSIZE, "FSIZE", SEM_LIMITE, SEM_LIMITE},
    {RLIMIT_DATA, "DATA", SEM_LIMITE, SEM_LIMITE},
    {RLIMIT_STACK, "STACK", 8u << 20, SEM_LIMITE},
    {RLIMIT_CORE, "CORE", 0, SEM_LIMITE},
    {RLIMIT_RSS, "RSS", SEM_LIMITE, SEM_LIMITE},
    {RLIMIT_MEMLOCK, "MEMLOCK", 8u << 20, 8u << 20},
    {RLIMIT_AS, "AS", SEM_LIMITE, SEM_LIMITE},
    {RLIMIT_LOCKS, "LOCKS", SEM_LIMITE, SEM_LIMITE},
    {RLIMIT_NICE, "NICE", 0, 0},
    {RLIMIT_RTPRIO, "RTPRIO", 0, 0},
    {RLIMIT_RTTIME, "RTTIME", SEM_LIMITE, SEM_LIMITE},
};

Status erro_chamada(const std::string& o_que) { return erro(o_que + ": " + texto_erro_sistema(errno)); }

Status abrir_padroes() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        const int aberto = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (aberto != fd) return erro_chamada("/dev/null");
    }
    return sucesso();
}

// Root without CAP_SYS_RESOURCE (some containers) cannot raise a hard limit: the soft one is raised as
// far as the hard one lets it, and a hard limit below root's default soft one is refused, since apt and
// dpkg could be cut off half-way under it.
Status definir_limite(int recurso, const char* nome, rlim_t suave, rlim_t rigido) {
    const rlimit valor{suave, rigido};
    if (::setrlimit(recurso, &valor) == 0) return sucesso();
    rlimit atual{};
    if (errno != EPERM || ::getrlimit(recurso, &atual) != 0)
        return erro_chamada(std::string("setrlimit ") + nome);
    if (atual.rlim_max != RLIM_INFINITY && (suave == RLIM_INFINITY || atual.rlim_max < suave))
        return erro("the caller's hard " + std::string(nome) + " limit (" + std::to_string(atual.rlim_max) +
                    ") is below root's default and cannot be raised here");
    const rlimit possivel{suave, atual.rlim_max};
    if (::setrlimit(recurso, &possivel) != 0) return erro_chamada(std::string("setrlimit ") + nome);
    return sucesso();
}

Status redefinir_limites() {
    for (const auto& l : LIMITES)
        if (auto feito = definir_limite(l.recurso, l.nome, l.suave, l.rigido); !feito) return feito;
    // The usual 1024 open files; a hard limit above the system's nr_open is refused, so a lower one then.
    if (definir_limite(RLIMIT_NOFILE, "NOFILE", 1024, 524288)) return sucesso();
    return definir_limite(RLIMIT_NOFILE, "NOFILE", 1024, 1024);
}

Status sinais_padrao() {
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    sigemptyset(&padrao.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        // The C library keeps a few real-time signals for itself: those are refused and stay its own.
        if (::sigaction(s, &padrao, nullptr) != 0 && errno != EINVAL) return erro_chamada("sigaction");
    }
    sigset_t vazio;
    sigemptyset(&vazio);
    if (::sigprocmask(SIG_SETMASK, &vazio, nullptr) != 0) return erro_chamada("sigprocmask");
    return sucesso();
}

// A caller's high OOM score would make dpkg the first process the kernel kills. Best effort.
void pontuacao_oom_padrao() {
    Descritor fd{::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC)};
    if (fd) (void)plataforma::escrever_tudo(fd.get(), "0");
}

volatile std::sig_atomic_t parada = 0;

extern "C" void anotar_parada(int sinal) {
    if (parada == 0) parada = sinal;
}

}  // namespace

Status preparar_mundo() {
    if (auto padroes = abrir_padroes(); !padroes) return padroes;
    ::close_range(3, ~0u, 0);
    if (auto limites = redefinir_limites(); !limites) return limites;
    if (auto sinais = sinais_padrao(); !sinais) return sinais;
    ::umask(022);
    pontuacao_oom_padrao();
    return sucesso();
}

int rodar_em_sessao_propria(const std::function<int()>& trabalho) {
    sigset_t todos, antes;
    sigfillset(&todos);
    ::sigprocmask(SIG_SETMASK, &todos, &antes);
    const pid_t filho = ::fork();
    if (filho < 0) {
        std::cerr << "the installation step cannot start: fork: " << texto_erro_sistema(errno) << '\n';
        return 1;
    }
    if (filho == 0) {
        ::sigprocmask(SIG_SETMASK, &antes, nullptr);
        if (::setsid() < 0) {
            std::cerr << "the installation step cannot start: setsid: " << texto_erro_sistema(errno) << '\n';
            std::_Exit(1);
        }
        std::cout.flush();
        const int status = trabalho();
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    int estado = 0;
    while (::waitpid(filho, &estado, 0) < 0) {
        if (errno == EINTR) continue;
        std::cerr << "the installation step was lost: waitpid: " << texto_erro_sistema(errno) << '\n';
        return 1;
    }
    if (WIFEXITED(estado)) return WEXITSTATUS(estado);
    std::cerr << "the installation step ended on signal " << WTERMSIG(estado) << '\n';
    return 1;
}

void anotar_pedidos_de_parada() {
    struct sigaction anotar {};
    anotar.sa_handler = anotar_parada;  // no SA_RESTART: a blocking read returns and looks at the note
    sigemptyset(&anotar.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &anotar, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

int pedido_de_parada() { return parada; }

Resultado<Descritor> travar_execucao(const std::filesystem::path& arquivo) {
    Descritor fd{::open(arquivo.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (!fd) return erro("the lock " + arquivo.string() + " cannot be opened: " + texto_erro_sistema(errno));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK)
            return erro("refused: another update installation is running (it holds " + arquivo.string() + ")");
        return erro("the lock " + arquivo.string() + " cannot be taken: " + texto_erro_sistema(errno));
    }
    return fd;
}

}  // namespace zozoza::instalador
