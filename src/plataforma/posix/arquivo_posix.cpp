// Durable file replacement on POSIX systems: mkstemp, fsync, rename, fsync of the folder; private folders.
#include "plataforma/arquivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "plataforma/posix/descritor.hpp"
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

// A folder above one of the program's: only root or this user can change it, or it is sticky (like
// /tmp), so nobody renames what another made in it. Writable by the group only when the group is the
// user's own primary group and the folder the user's (the usual per-user group).
bool pasta_segura_acima(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) return false;
    if ((info.st_mode & S_ISVTX) != 0) return true;
    if ((info.st_mode & S_IWOTH) != 0) return false;
    return (info.st_mode & S_IWGRP) == 0 || (info.st_uid == ::geteuid() && info.st_gid == ::getegid());
}

std::string por_que_alheia(const fs::path& pasta, const struct stat& info) {
    char modo[8];
    std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "the folder " + pasta.string() + " " + std::string(TEXTO_PASTA_ALHEIA) + " (owner uid " + std::to_string(info.st_uid) +
           ", mode " + modo + "): another user could change what the program keeps there";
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

Status criar_pasta_privada(const fs::path& relativa) {
    std::error_code e;
    const fs::path pasta = fs::absolute(relativa, e).lexically_normal();
    if (e) return erro(texto_erro_sistema(e.value()));
    // Missing folders on the way are made 0700 too, as the XDG folders should be: with a umask of 0,
    // create_directories would leave them open to everyone.
    fs::path parcial;
    for (const auto& parte : pasta) {
        parcial /= parte;
        if (::mkdir(parcial.c_str(), 0700) != 0 && errno != EEXIST && parcial == pasta)
            return erro(texto_erro_sistema(errno));
    }
    struct stat info {};
    if (::lstat(pasta.c_str(), &info) != 0) return erro(texto_erro_sistema(errno));
    if (S_ISLNK(info.st_mode))
        return erro("the folder " + pasta.string() + " " + std::string(TEXTO_PASTA_ALHEIA) + ": it is a symbolic link");
    if (!S_ISDIR(info.st_mode)) return erro(texto_erro_sistema(ENOTDIR));
    if (info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0)
        return erro(por_que_alheia(pasta, info));
    // Above it, nobody else may rename or replace a folder on the way: the path as written and the
    // one it leads to.
    for (const auto& caminho : {pasta, fs::canonical(pasta, e)}) {
        if (e) return erro(texto_erro_sistema(e.value()));
        for (auto acima = caminho.parent_path(); ; acima = acima.parent_path()) {
            if (::stat(acima.c_str(), &info) != 0) return erro(acima.string() + ": " + texto_erro_sistema(errno));
            if (!pasta_segura_acima(info)) return erro(por_que_alheia(acima, info));
            if (acima == acima.root_path()) break;
        }
    }
    // A folder of this user's that an earlier version left open to others is closed.
    if (::lstat(pasta.c_str(), &info) == 0 && (info.st_mode & 077) != 0 && ::chmod(pasta.c_str(), 0700) != 0)
        return erro(texto_erro_sistema(errno));
    return sucesso();
}

std::FILE* abrir_arquivo(const std::filesystem::path& caminho, const char* modo) {
    return std::fopen(caminho.c_str(), modo);
}

}  // namespace zozoza::plataforma
