// Durable file replacement on POSIX systems: mkstemp, fsync, rename, fsync of the folder.
#include "plataforma/arquivo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zozoza::plataforma {
namespace {

std::string texto_errno(int codigo) {
    return std::string(std::strerror(codigo)) + " (os error " + std::to_string(codigo) + ")";
}

struct Descritor {
    int fd = -1;
    ~Descritor() {
        if (fd >= 0) ::close(fd);
    }
};

bool escrever_tudo(int fd, std::string_view dados) {
    while (!dados.empty()) {
        auto n = ::write(fd, dados.data(), dados.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Status substituir_arquivo(const std::filesystem::path& destino, std::string_view conteudo) {
    std::string modelo = destino.string() + ".XXXXXX";
    Descritor arquivo{::mkstemp(modelo.data())};
    if (arquivo.fd < 0) return erro(texto_errno(errno));
    bool gravado = escrever_tudo(arquivo.fd, conteudo) && ::fsync(arquivo.fd) == 0;
    int falha = errno;
    if (::close(arquivo.fd) != 0 && gravado) {
        gravado = false;
        falha = errno;
    }
    arquivo.fd = -1;
    if (!gravado || ::rename(modelo.c_str(), destino.c_str()) != 0) {
        if (gravado) falha = errno;
        ::unlink(modelo.c_str());
        return erro(texto_errno(falha));
    }
    // The rename itself reaches the disk only with the folder's entry.
    Descritor pasta{::open(destino.parent_path().c_str(), O_RDONLY | O_DIRECTORY)};
    if (pasta.fd >= 0) ::fsync(pasta.fd);
    return sucesso();
}

}  // namespace zozoza::plataforma
