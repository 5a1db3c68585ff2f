// Test helpers that work the same on Linux and on Windows: fresh temporary folders, environment changes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "base/caminho.hpp"

namespace zozoza::teste {

// A new empty folder under the system's temporary folder, its owner's alone (as a runtime folder must
// be); the caller removes it.
inline std::filesystem::path criar_pasta_temporaria(const std::string& prefixo) {
    std::random_device aleatorio;
    for (;;) {
        auto pasta = std::filesystem::temp_directory_path() / (prefixo + "-" + std::to_string(aleatorio()));
        if (!std::filesystem::create_directory(pasta)) continue;
#ifndef _WIN32
        std::filesystem::permissions(pasta, std::filesystem::perms::owner_all);
#endif
        return pasta;
    }
}

// A new empty folder under the system's temporary folder for as long as this lives, then removed with all
// it holds; what a test made read-only in it is made writable again first, so nothing is left behind.
struct PastaTemporaria {
    explicit PastaTemporaria(const std::string& prefixo = "zozoza-teste")
        : caminho(criar_pasta_temporaria(prefixo)) {}
    ~PastaTemporaria() {
        namespace fs = std::filesystem;
        std::error_code e, ignorado;
        fs::permissions(caminho, fs::perms::owner_all, fs::perm_options::add, ignorado);
        for (fs::recursive_directory_iterator it(caminho, e), fim; !e && it != fim; it.increment(e))
            if (!it->is_symlink(ignorado) && it->is_directory(ignorado))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignorado);
        fs::remove_all(caminho, ignorado);
    }
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;

    std::filesystem::path caminho;
};

// Sets (or, with nothing, removes) an environment variable; both texts are UTF-8.
inline void definir_ambiente(const std::string& nome, const std::optional<std::string>& valor) {
#ifdef _WIN32
    const std::wstring largo = caminho_utf8(nome).native();
    ::_wputenv_s(largo.c_str(), valor ? caminho_utf8(*valor).c_str() : L"");
#else
    if (valor)
        ::setenv(nome.c_str(), valor->c_str(), 1);
    else
        ::unsetenv(nome.c_str());
#endif
}

}  // namespace zozoza::teste
