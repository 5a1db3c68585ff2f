// The application's fixed identity.
#pragma once

#include <string_view>

namespace zozoza {

inline constexpr std::string_view NOME = "Zozoza PDV";
inline constexpr std::string_view VERSAO = "0.1.1";
inline constexpr std::string_view IDENTIFICADOR = "com.zozoza.pdv";
inline constexpr std::string_view ROTULO_JANELA = "main";
inline constexpr std::string_view JANELA_NAO_ENCONTRADA = "Janela não encontrada";

// Origin of the built-in pages, served from the program's own URL scheme.
inline constexpr std::string_view ORIGEM_LOCAL = "zozoza://app";
inline constexpr std::string_view PAGINA_INICIAL = "zozoza://app/index.html";

}  // namespace zozoza
