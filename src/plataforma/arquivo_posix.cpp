// Durable file replacement on POSIX systems: mkstemp, fsync, rename, fsync of the folder.
#include "plataforma/arquivo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "plataforma/descritor.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza::plataforma {
namespace {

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
    int fd = ::mkstemp(modelo.data());
    if (fd < 0) return erro(texto_erro_sistema(errno));
    bool gravado = escrever_tudo(fd, conteudo) && ::fsync(fd) == 0;
    int falha = errno;
    if (::close(fd) != 0 && gravado) {
        gravado = false;
        falha = errno;
    }
    if (!gravado || ::rename(modelo.c_str(), destino.c_str()) != 0) {
        if (gravado) falha = errno;
        ::unlink(modelo.c_str());
        return erro(texto_erro_sistema(falha));
    }
    // The rename itself reaches the disk only with the folder's entry.
    Descritor pasta{::open(destino.parent_path().c_str(), O_RDONLY | O_DIRECTORY)};
    if (pasta) ::fsync(pasta.get());
    return sucesso();
}

}  // namespace zozoza::plataforma
