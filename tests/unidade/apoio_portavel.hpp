// Test helpers that work the same on Linux and on Windows: fresh temporary folders, environment changes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "base/caminho.hpp"

namespace zozoza::teste {

// A new empty folder under the system's temporary folder; the caller removes it.
inline std::filesystem::path criar_pasta_temporaria(const std::string& prefixo) {
    std::random_device aleatorio;
    for (;;) {
        auto pasta = std::filesystem::temp_directory_path() / (prefixo + "-" + std::to_string(aleatorio()));
        if (std::filesystem::create_directory(pasta)) return pasta;
    }
}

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
