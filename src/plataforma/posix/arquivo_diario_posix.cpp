// The log file on POSIX systems: 0600 in a 0700 folder, opened for appending, rotated by a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "plataforma/arquivo.hpp"
#include "plataforma/posix/descritor.hpp"
#include "plataforma/arquivo_diario.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

// Read and write, so the last byte can be looked at; non-blocking, so a FIFO planted at the path never
// holds the writer (it is refused just after).
Resultado<Descritor> abrir_privado(const fs::path& arquivo) {
    if (auto pasta = criar_pasta_privada(arquivo.parent_path()); !pasta) return erro(pasta.erro());
    Descritor fd{::open(arquivo.c_str(),
                        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600)};
    if (!fd) return erro(texto_erro_sistema(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return erro(texto_erro_sistema(errno));
    if (!S_ISREG(info.st_mode)) return erro("not a plain file: " + arquivo.string());
    // A file an earlier version or a copy left open to others is tightened; another user's is refused.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return erro(texto_erro_sistema(errno));
    return fd;
}

// True when the file has content that does not end a line (a crash or a full disk cut it short).
bool termina_sem_quebra(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
    char ultimo = '\n';
    return ::pread(fd, &ultimo, 1, info.st_size - 1) == 1 && ultimo != '\n';
}

class ArquivoDiarioPosix final : public ArquivoDiario {
public:
    ArquivoDiarioPosix(fs::path arquivo, std::uint64_t limite, Descritor fd)
        : arquivo_(std::move(arquivo)),
          limite_(limite),
          fd_(std::move(fd)),
          quebrar_(termina_sem_quebra(fd_.get())) {}

    Status acrescentar(std::string_view linha) override {
        struct stat info {};
        if (::fstat(fd_.get(), &info) != 0) return erro(texto_erro_sistema(errno));
        const auto tamanho = static_cast<std::uint64_t>(info.st_size);
        if (tamanho > 0 && tamanho + linha.size() > limite_) {
            if (auto rodou = rodar(info); !rodou) return rodou;
        }
        std::string texto = quebrar_ ? "\n" + std::string(linha) : std::string(linha);
        if (!escrever_tudo(fd_.get(), texto)) return erro(texto_erro_sistema(errno));
        quebrar_ = false;
        return sucesso();
    }

private:
    // The file at the path is renamed only while it is still the one open here: when another start
    // of the program rotated first, its new file is simply opened.
    Status rodar(const struct stat& aberto) {
        struct stat no_caminho {};
        const bool o_mesmo = ::stat(arquivo_.c_str(), &no_caminho) == 0 &&
                             no_caminho.st_dev == aberto.st_dev && no_caminho.st_ino == aberto.st_ino;
        if (o_mesmo && ::rename(arquivo_.c_str(), (arquivo_.string() + ".1").c_str()) != 0)
            return erro(texto_erro_sistema(errno));
        auto novo = abrir_privado(arquivo_);
        if (!novo) return erro(novo.erro());
        fd_ = std::move(*novo);
        quebrar_ = termina_sem_quebra(fd_.get());
        return sucesso();
    }

    fs::path arquivo_;
    std::uint64_t limite_;
    Descritor fd_;
    bool quebrar_;
};

}  // namespace

Resultado<std::unique_ptr<ArquivoDiario>> abrir_arquivo_diario(const fs::path& arquivo,
                                                               std::uint64_t limite) {
    auto fd = abrir_privado(arquivo);
    if (!fd) return erro(fd.erro());
    return std::unique_ptr<ArquivoDiario>(
        std::make_unique<ArquivoDiarioPosix>(arquivo, limite, std::move(*fd)));
}

std::string cabecalho_linha(std::chrono::system_clock::time_point quando) {
    using namespace std::chrono;
    const auto segundos = system_clock::to_time_t(quando);
    const auto milissegundos = duration_cast<milliseconds>(quando.time_since_epoch()).count() % 1000;
    struct tm local {};
    if (!::localtime_r(&segundos, &local)) return "[" + std::to_string(::getpid()) + "]";
    char data[40], zona[8];
    std::strftime(data, sizeof data, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zona, sizeof zona, "%z", &local);
    char texto[96];
    std::snprintf(texto, sizeof texto, "%s.%03d %s [%d]", data, static_cast<int>(milissegundos), zona,
                  static_cast<int>(::getpid()));
    return texto;
}

}  // namespace zozoza::plataforma
