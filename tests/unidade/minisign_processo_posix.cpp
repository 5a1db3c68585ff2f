// minisign started through the shell, each argument quoted.
#include "minisign_processo.hpp"

#include <cstdlib>

#include <sys/wait.h>

namespace zozoza::teste {
namespace {

// Quotes each argument for the shell and returns the status of the command line; a single quote
// closes, escapes and reopens the quoting, so a'b becomes 'a'\''b'.
std::string citar(const std::string& texto) {
    std::string citado = "'";
    for (char c : texto) citado += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return citado + "'";
}

}  // namespace

int rodar_minisign(const std::filesystem::path& pasta, const std::vector<std::string>& argumentos) {
    std::string comando = "cd " + citar(pasta.string()) + " && minisign";
    for (const auto& a : argumentos) comando += " " + citar(a);
    const int estado = std::system((comando + " </dev/null >/dev/null 2>&1").c_str());
    // A failed cd skips minisign and also yields a non-zero status.
    return estado == -1 ? -1 : WEXITSTATUS(estado);
}

}  // namespace zozoza::teste
