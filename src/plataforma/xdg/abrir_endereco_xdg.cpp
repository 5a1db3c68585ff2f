// Opening an address with the desktop's default handler through `xdg-open`, found on PATH.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "plataforma/abrir_endereco.hpp"
#include "plataforma/erro_sistema.hpp"

extern char** environ;

namespace zozoza::plataforma {
namespace {

constexpr std::string_view TEXTO_SEM_XDG_OPEN = "xdg-open não está instalado: instale o pacote xdg-utils";

// The child starts with no signal blocked, whatever the calling thread had blocked.
struct AtributosSpawn {
    posix_spawnattr_t atributos;
    AtributosSpawn() {
        posix_spawnattr_init(&atributos);
        sigset_t vazio;
        sigemptyset(&vazio);
        posix_spawnattr_setsigmask(&atributos, &vazio);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK);
    }
    ~AtributosSpawn() { posix_spawnattr_destroy(&atributos); }
    AtributosSpawn(const AtributosSpawn&) = delete;
    AtributosSpawn& operator=(const AtributosSpawn&) = delete;
};

}  // namespace

Status abrir_endereco(const std::string& endereco) {
    AtributosSpawn atributos;
    std::string programa = "xdg-open";
    std::string argumento = endereco;
    // The address is one argv entry: no shell ever sees it.
    char* argv[] = {programa.data(), argumento.data(), nullptr};
    pid_t filho = 0;
    // glibc reports a program that cannot be executed (not on PATH, say) as posix_spawnp's result. A
    // missing opener is named, with the package that brings it: the system's text alone names nothing.
    if (int falha = posix_spawnp(&filho, programa.c_str(), nullptr, &atributos.atributos, argv, environ))
        return erro(falha == ENOENT ? std::string(TEXTO_SEM_XDG_OPEN) : texto_erro_sistema(falha));
    // Reaped in the background so no zombie is left and the caller does not wait for the opener. The
    // caller may be a C callback: with no thread to be had the opener still runs, and its zombie goes
    // with the program.
    try {
        std::thread([filho] {
            while (::waitpid(filho, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
    return sucesso();
}

}  // namespace zozoza::plataforma
