// The remembered terminal: which restaurant and terminal this computer last opened as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zozoza {

// Longest restaurant or terminal name `pdv_aberto` accepts, in characters. Real names are far shorter;
// the bound keeps a hostile page from making every later start read and show a huge file.
inline constexpr std::size_t LIMITE_NOME = 256;
// A file larger than this is not one the program wrote: it is treated as unusable.
inline constexpr std::uintmax_t LIMITE_ARQUIVO_LEMBRADO = 64 * 1024;

struct Lembrado {
    bool maximizado = false;
    std::optional<std::string> restaurante;
    std::optional<std::string> terminal;
    bool operator==(const Lembrado&) const = default;
};

// Strict reading of the file's text; nothing when it is not exactly the accepted form.
std::optional<Lembrado> ler_lembrado(std::string_view texto);
// The compact written form: {"maximizado":…,"restaurante":…,"terminal":…}.
std::string escrever_lembrado(const Lembrado& lembrado);

// `pasta_dados` is the local application-data folder, or nothing when it cannot be determined.
std::optional<std::filesystem::path> caminho_lembrado(
    const std::optional<std::filesystem::path>& pasta_dados);
// Never fails: any problem gives the default record.
Lembrado carregar_lembrado(const std::optional<std::filesystem::path>& caminho);
// Best effort; replaces the file atomically so a power cut never leaves it torn. A failure is not
// reported to the caller but leaves one line on standard error.
void salvar_lembrado(const std::optional<std::filesystem::path>& caminho, const Lembrado& lembrado);

}  // namespace zozoza
