// The package manager as the privileged update step uses it: dpkg-deb, dpkg-query, dpkg and apt-get,
// each started by its full path with a fixed environment, never through a shell.
#include "instalador/sistema_pacotes.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sstream>

#include "plataforma/posix/descritor.hpp"
#include "plataforma/posix/inicio_processo.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza::instalador {
namespace {

using plataforma::Descritor;

using plataforma::AcoesInicio;
using plataforma::AtributosInicio;

// Every signal at its default and none blocked, whatever the step itself notes or ignores.
void sinais_padrao(AtributosInicio& atributos) {
    // An ignored signal stays ignored across exec, so SIGPIPE ignored in this process would be
    // ignored in the program too. The blocked mask is inherited in the same way, which is why both
    // are set.
    sigset_t todos, nenhum;
    sigfillset(&todos);
    sigemptyset(&nenhum);
    posix_spawnattr_setsigdefault(&atributos.a, &todos);
    posix_spawnattr_setsigmask(&atributos.a, &nenhum);
    // posix_spawn looks at the two sets above only when these flags are present.
    posix_spawnattr_setflags(&atributos.a, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Nothing of the caller's environment reaches the package manager.
char* ambiente[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), const_cast<char*>("LC_ALL=C"),
                    const_cast<char*>("DEBIAN_FRONTEND=noninteractive"),
                    const_cast<char*>("APT_LISTCHANGES_FRONTEND=none"), nullptr};

// Returns what was read up to the end or to the first error other than EINTR. The end comes only
// once every copy of the pipe's write end is closed, the child's and this process's alike.
std::string ler_tudo(int fd) {
    std::string texto;
    char bloco[4096];
    for (;;) {
        auto n = ::read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return texto;
        texto.append(bloco, static_cast<std::size_t>(n));
    }
}

// Prefers the last line that carries an apt or dpkg error prefix, since other lines may follow it:
// "E: Broken packages" and then "Done" gives the first. With no such line it is the last non-empty
// one, and empty text gives an empty string. The prefixes are the English ones, which LC_ALL=C in
// `ambiente` asks for.
std::string ultima_linha_de_erro(const std::string& texto) {
    std::istringstream linhas(texto);
    std::string linha, ultima, ultima_erro;
    while (std::getline(linhas, linha)) {
        if (linha.empty()) continue;
        ultima = linha;
        if (linha.starts_with("E: ") || linha.starts_with("dpkg: error")) ultima_erro = linha;
    }
    return ultima_erro.empty() ? ultima : ultima_erro;
}

}  // namespace

Resultado<Saida> rodar(const std::vector<std::string>& argv) {
    int canos[2];
    // Close-on-exec keeps both original ends out of the started program. The copies made by dup2
    // below do not carry the flag, so its output and error stay open.
    if (::pipe2(canos, O_CLOEXEC) != 0) return erro(plataforma::texto_erro_sistema(errno));
    Descritor leitura{canos[0]}, escrita{canos[1]};
    AcoesInicio acoes;
    AtributosInicio atributos;
    sinais_padrao(atributos);
    // A program that asks a question reads the end of the input at once instead of waiting for an
    // answer.
    posix_spawn_file_actions_addopen(&acoes.a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acoes.a, escrita.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&acoes.a, escrita.get(), STDERR_FILENO);
    std::vector<char*> args;
    // The pointers refer to the strings inside `argv`, which outlives the spawn call; the null
    // pointer pushed after them ends the list as exec requires.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the text is made from `falha` and not from
    // errno.
    if (int falha = ::posix_spawn(&pid, argv[0].c_str(), &acoes.a, &atributos.a, args.data(), ambiente);
        falha != 0)
        return erro(argv[0] + ": " + plataforma::texto_erro_sistema(falha));
    // This process's own write end has to go before the reading starts; while it stayed open,
    // ler_tudo would never see the end of the pipe.
    escrita = Descritor{};
    Saida saida;
    // Read to the end before waiting: a program that fills the pipe blocks until someone reads, so
    // waiting first could leave both sides stuck.
    saida.texto = ler_tudo(leitura.get());
    // A signal noted meanwhile waits for the program's end: dpkg is never left half-way.
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0) {
        if (errno != EINTR) return erro(argv[0] + ": waitpid: " + plataforma::texto_erro_sistema(errno));
    }
    if (WIFSIGNALED(estado))
        return erro(argv[0] + " ended on signal " + std::to_string(WTERMSIG(estado)));
    if (!WIFEXITED(estado)) return erro(argv[0] + " ended in an unknown way");
    // A non-zero status is still a result and not an error; each caller decides what it means.
    saida.status = WEXITSTATUS(estado);
    return saida;
}

Resultado<CamposPacote> campos_do_pacote(const std::filesystem::path& arquivo) {
    // With no shell in between, ${Package} and ${Version} reach dpkg-deb as they stand and it
    // fills them in, one per line.
    auto saida = rodar({"/usr/bin/dpkg-deb", "--showformat=${Package}\n${Version}\n", "--show", arquivo});
    if (!saida) return erro(saida.erro());
    std::istringstream linhas(saida->texto);
    CamposPacote campos;
    // The status is judged first, because on failure the text holds dpkg-deb's message, which
    // would otherwise be read as the fields.
    if (saida->status != 0 || !std::getline(linhas, campos.pacote) || !std::getline(linhas, campos.versao))
        return erro("the file is not a Debian package: " + ultima_linha_de_erro(saida->texto));
    return campos;
}

Resultado<std::optional<std::string>> versao_instalada() {
    // A query that cannot be run is an error, while a package dpkg does not know gives an empty
    // optional. So does one removed with its configuration left behind, whose state is
    // "config-files" and not "installed".
    auto saida = rodar({"/usr/bin/dpkg-query", "--showformat=${db:Status-Status}\n${Version}\n", "--show",
                        std::string(PACOTE)});
    if (!saida) return erro(saida.erro());
    std::istringstream linhas(saida->texto);
    std::string estado, versao;
    if (saida->status != 0 || !std::getline(linhas, estado) || estado != "installed" ||
        !std::getline(linhas, versao))
        return std::optional<std::string>{};
    return std::optional<std::string>{versao};
}

bool versao_acima(const std::string& a, const std::string& b) {
    // dpkg exits with 0 when the relation holds, so 1.10 is above 1.9, and equal versions are not
    // above. A comparison that cannot be run also gives false, which conferir_pacote treats as a
    // refusal.
    auto saida = rodar({"/usr/bin/dpkg", "--compare-versions", a, "gt", b});
    return saida && saida->status == 0;
}

// `arquivo` needs a slash in it, since apt-get takes an argument without one for a package name.
// With --no-remove apt-get fails when the installation would remove another package.
Status instalar_pacote(const std::filesystem::path& arquivo) {
    // The lock timeout lets a running unattended upgrade finish first; confold keeps any local change
    // to a configuration file without asking.
    auto saida = rodar({"/usr/bin/apt-get", "install", "--yes", "--quiet", "--no-install-recommends",
                        "--no-remove", "-o", "DPkg::Lock::Timeout=120", "-o",
                        "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold", arquivo});
    if (!saida) return erro(saida.erro());
    if (saida->status != 0) return erro("apt-get failed: " + ultima_linha_de_erro(saida->texto));
    return sucesso();
}

}  // namespace zozoza::instalador
