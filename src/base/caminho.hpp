// Paths from and to UTF-8 text: the program's texts are UTF-8 on every system, and a narrow path on
// Windows would be read in the ANSI code page instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zozoza {

inline std::filesystem::path caminho_utf8(std::string_view texto) {
    return std::filesystem::path(std::u8string(texto.begin(), texto.end()));
}

inline std::string texto_utf8(const std::filesystem::path& caminho) {
    const std::u8string texto = caminho.u8string();
    return std::string(texto.begin(), texto.end());
}

}  // namespace zozoza
