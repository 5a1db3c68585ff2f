// Durable file replacement on POSIX systems: mkstemp, fsync, rename, fsync of the folder; private folders.
#include "plataforma/arquivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include "plataforma/descritor.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view SUFIXO_TEMPORARIO = ".XXXXXX";

// `destino` + "." + the six letters or digits mkstemp puts in place of the X's.
bool temporario_de(const std::string& nome, const std::string& base) {
    if (nome.size() != base.size() + SUFIXO_TEMPORARIO.size() || !nome.starts_with(base + ".")) return false;
    return std::all_of(nome.begin() + static_cast<long>(base.size()) + 1, nome.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// What a crash between mkstemp and rename left behind; only this program writes these names.
void remover_temporarios(const fs::path& destino) {
    std::error_code e;
    const auto base = destino.filename().string();
    for (fs::directory_iterator it(destino.parent_path(), e), fim; !e && it != fim; it.increment(e)) {
        if (temporario_de(it->path().filename().string(), base)) fs::remove(it->path(), e);
    }
}

}  // namespace

Status substituir_arquivo(const fs::path& destino, std::string_view conteudo) {
    remover_temporarios(destino);
    std::string modelo = destino.string() + std::string(SUFIXO_TEMPORARIO);
    // Close-on-exec: a program started meanwhile (the browser, an installer) must not inherit it.
    int fd = ::mkostemp(modelo.data(), O_CLOEXEC);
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
    Descritor pasta{::open(destino.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!pasta || ::fsync(pasta.get()) != 0) return erro(texto_erro_sistema(errno));
    return sucesso();
}

Status criar_pasta_privada(const fs::path& pasta) {
    std::error_code e;
    if (pasta.has_parent_path()) fs::create_directories(pasta.parent_path(), e);
    if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) return erro(texto_erro_sistema(errno));
    struct stat info {};
    if (::stat(pasta.c_str(), &info) != 0) return erro(texto_erro_sistema(errno));
    if (!S_ISDIR(info.st_mode)) return erro(texto_erro_sistema(ENOTDIR));
    if ((info.st_mode & 077) != 0 && info.st_uid == ::getuid() && ::chmod(pasta.c_str(), 0700) != 0)
        return erro(texto_erro_sistema(errno));
    return sucesso();
}

std::FILE* abrir_arquivo(const std::filesystem::path& caminho, const char* modo) {
    return std::fopen(caminho.c_str(), modo);
}

}  // namespace zozoza::plataforma
