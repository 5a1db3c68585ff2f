// Built-in files: the start page and its logo (served from the program's scheme) and the bridge script.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/janela/prazos.hpp"

namespace zozoza {

struct Configuracao;

struct AtivoEmbutido {
    std::string_view caminho;                   // "/index.html"
    std::span<const unsigned char> comprimido;  // gzip stream
};

// Generated at build time from assets/.
const std::vector<AtivoEmbutido>& paginas_embutidas();
const std::vector<AtivoEmbutido>& scripts_embutidos();
const std::vector<AtivoEmbutido>& icones_embutidos();

struct PaginaServida {
    std::string conteudo;
    std::string tipo_mime;
};

// The built-in page at `caminho` ("/" means "/index.html"), with the deployment addresses filled in;
// nothing for a path that is not built in.
std::optional<PaginaServida> servir_pagina(const std::string& caminho, const Configuracao& config,
                                           const ContagensInicio& contagens = {});

// The script that gives every frame `window.zozoza.invocar`.
std::string script_ponte();

// The application icon as PNG files, smallest first.
std::vector<std::string> icones_aplicacao();

// Decompresses a gzip stream; nothing when it is damaged.
std::optional<std::string> descomprimir(std::span<const unsigned char> gzip);

}  // namespace zozoza
