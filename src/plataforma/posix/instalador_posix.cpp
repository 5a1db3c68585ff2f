// Starting a verified installer on POSIX systems: a fresh 0700 folder beside the verified file (in the
// download folder, which only this user can change), the file renamed into it, never copied, and made
// 0700, then the file itself started in a session of its own with the single argument --passive (never
// through a shell).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "plataforma/posix/descritor.hpp"
#include "plataforma/posix/inicio_processo.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/instalador.hpp"

extern char** environ;

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

// 0 or the error number. The installer keeps standard output and error, reads nothing, and inherits no
// other descriptor of the program.
int iniciar_destacado(const fs::path& arquivo) {
    AcoesInicio acoes;
    AtributosInicio atributos;
    posix_spawn_file_actions_addopen(&acoes.a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&acoes.a, 3);
    posix_spawnattr_setflags(&atributos.a, POSIX_SPAWN_SETSID);
    std::string caminho = arquivo.string(), passivo = "--passive";
    char* argv[] = {caminho.data(), passivo.data(), nullptr};
    int falha = 0;
    // A thread that forked while the file was open for writing keeps it "busy" until it execs.
    for (int tentativa = 0; tentativa < 20; ++tentativa) {
        pid_t pid = 0;
        falha = ::posix_spawn(&pid, caminho.c_str(), &acoes.a, &atributos.a, argv, environ);
        if (falha != ETXTBSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return falha;
}

}  // namespace

Status iniciar_instalador(const fs::path& verificado, const std::string& nome_arquivo) {
    if (nome_arquivo.empty() || nome_arquivo.find('/') != std::string::npos || nome_arquivo[0] == '.')
        return erro("invalid installer file name: " + nome_arquivo);
    // Beside the file, so the move is a rename on the same file system: what was checked is what runs.
    std::string modelo = (verificado.parent_path() / "zozoza-pdv-instalador-XXXXXX").string();
    if (!::mkdtemp(modelo.data())) return erro(texto_erro_sistema(errno));  // mode 0700
    const fs::path pasta = modelo, arquivo = pasta / nome_arquivo;
    auto desistir = [&](int codigo) {
        std::error_code ignorado;
        fs::remove_all(pasta, ignorado);
        return erro(texto_erro_sistema(codigo));
    };
    if (::rename(verificado.c_str(), arquivo.c_str()) != 0) return desistir(errno);
    // The umask may have taken the execute bits away. No fsync: the file is run at once, from the
    // page cache, and a power cut before that loses nothing that a new check would not fetch again.
    if (::chmod(arquivo.c_str(), 0700) != 0) return desistir(errno);
    if (int falha = iniciar_destacado(arquivo); falha != 0) return desistir(falha);
    return sucesso();
}

}  // namespace zozoza::plataforma
