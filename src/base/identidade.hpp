// The application's fixed identity.
#pragma once

#include <string_view>

namespace zozoza {

inline constexpr std::string_view NOME = "Zozoza PDV";
// The project's version (CMakeLists.txt), in the one source the build generates with the deployment
// settings (nucleo/terminal/configuracao_embutida.cpp.in): a new version or setting compiles that file alone.
extern const std::string_view VERSAO;
inline constexpr std::string_view IDENTIFICADOR = "com.zozoza.pdv";
inline constexpr std::string_view ROTULO_JANELA = "main";
inline constexpr std::string_view JANELA_NAO_ENCONTRADA = "Janela não encontrada";

// Origin of the built-in pages, served from the program's own URL scheme.
inline constexpr std::string_view ORIGEM_LOCAL = "zozoza://app";
inline constexpr std::string_view PAGINA_INICIAL = "zozoza://app/index.html";

}  // namespace zozoza
