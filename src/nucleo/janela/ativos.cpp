// Serving the built-in files: decompression and the deployment addresses filled into the start page.
#include "nucleo/janela/ativos.hpp"

#include <zlib.h>

#include <nlohmann/json.hpp>

#include "nucleo/terminal/configuracao.hpp"

namespace zozoza {
namespace {

// Finds built-in files by exact path and inflates them from gzip on each request. For the start
// page, servir_pagina then replaces the %%...%% marks with the configured addresses and the
// countdowns; text values pass through literal_js first because they land inside a script. A
// missing or damaged page comes back as nothing, a missing or damaged script as empty text.
const AtivoEmbutido* buscar(const std::vector<AtivoEmbutido>& lista, std::string_view caminho) {
    for (const auto& a : lista)
        if (a.caminho == caminho) return &a;
    return nullptr;
}

std::string tipo_mime(std::string_view caminho) {
    if (caminho.ends_with(".html")) return "text/html; charset=utf-8";
    if (caminho.ends_with(".svg")) return "image/svg+xml";
    if (caminho.ends_with(".js")) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

// Content for the inside of a double-quoted JavaScript literal in an HTML script block.
std::string literal_js(const std::string& valor) {
    // Settings text is not checked for UTF-8: replace a bad byte rather than throw.
    std::string com_aspas = nlohmann::json(valor).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string r;
    // Drops the quotes that dump puts around the value, as the text goes inside an existing
    // literal: a"b is dumped as "a\"b" and leaves a\"b.
    for (char c : com_aspas.substr(1, com_aspas.size() - 2)) {
        if (c == '<')
            r += "\\u003c";  // keeps "</script>" in a value from closing the block
        else
            r += c;
    }
    return r;
}

void substituir(std::string& texto, std::string_view marca, const std::string& valor) {
    // The search resumes after the inserted value, so a value that contains the mark is not
    // expanded again and the loop ends.
    for (auto pos = texto.find(marca); pos != std::string::npos; pos = texto.find(marca, pos + valor.size()))
        texto.replace(pos, marca.size(), valor);
}

}  // namespace

std::optional<std::string> descomprimir(std::span<const unsigned char> gzip) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept only a gzip wrapper and check its trailer.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(gzip.data());
    z.avail_in = static_cast<uInt>(gzip.size());
    std::string saida;
    char bloco[16384];
    int estado = Z_OK;
    // Each pass yields at most 16384 bytes: 40000 bytes take three passes, of 16384, 16384 and
    // 7232.
    while (estado == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(bloco);
        z.avail_out = sizeof bloco;
        estado = inflate(&z, Z_NO_FLUSH);
        saida.append(bloco, sizeof bloco - z.avail_out);
        if (estado == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Only Z_STREAM_END means the whole stream was read and its checksum matched; a truncated
    // stream stops earlier, and its partial output is discarded.
    if (estado != Z_STREAM_END) return std::nullopt;
    return saida;
}

std::optional<PaginaServida> servir_pagina(const std::string& caminho, const Configuracao& config,
                                           const ContagensInicio& contagens) {
    std::string nome = caminho.empty() || caminho == "/" ? "/index.html" : caminho;
    const auto* ativo = buscar(paginas_embutidas(), nome);
    if (!ativo) return std::nullopt;
    auto conteudo = descomprimir(ativo->comprimido);
    if (!conteudo) return std::nullopt;
    if (nome == "/index.html") {
        substituir(*conteudo, "%%ZOZOZA_PDV%%", literal_js(config.endereco_pdv()));
        for (std::size_t i = 0; i < 2; ++i) {
            // Both marks are filled even when fewer probes are configured, so no raw mark stays in
            // the page.
            std::string sonda = i < config.sondas_internet.size() ? config.sondas_internet[i] : "";
            substituir(*conteudo, "%%ZOZOZA_SONDA_" + std::to_string(i + 1) + "%%", literal_js(sonda));
        }
        substituir(*conteudo, "%%ZOZOZA_CONTAGEM_COMPUTADOR%%", std::to_string(contagens.computador));
        substituir(*conteudo, "%%ZOZOZA_CONTAGEM_ZOZOZA%%", std::to_string(contagens.zozoza));
    }
    return PaginaServida{std::move(*conteudo), tipo_mime(nome)};
}

std::vector<std::string> icones_aplicacao() {
    std::vector<std::string> icones;
    for (const auto& a : icones_embutidos())
        if (auto png = descomprimir(a.comprimido)) icones.push_back(std::move(*png));
    return icones;
}

std::string script_ponte() {
    const auto* ativo = buscar(scripts_embutidos(), "/ponte.js");
    return ativo ? descomprimir(ativo->comprimido).value_or("") : "";
}

}  // namespace zozoza
