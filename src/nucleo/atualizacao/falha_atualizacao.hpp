// An update whose install failed: held back for a while, so a page or an exit that installs whatever is
// offered does not install and restart the same failing release over and over.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.hpp"

namespace zozoza {

// A release whose install failed is not offered again before this has passed.
inline constexpr std::chrono::hours RETENCAO_FALHA{6};
inline constexpr std::string_view ARQUIVO_FALHA = "atualizacao-falhou.json";
// The installer's restart after a failure: `--atualizacao-falhou <version> <reason>`.
inline constexpr std::string_view ARGUMENTO_FALHA = "--atualizacao-falhou";

struct FalhaAtualizacao {
    std::string versao;  // as the updater prints it
    std::chrono::system_clock::time_point quando;
    std::string motivo;
};

// True while `versao` is the failed one and RETENCAO_FALHA has not passed since. A failure dated further
// ahead than that (a clock set back) holds nothing, so a wrong clock cannot hold updates back for good.
bool retida(const std::optional<FalhaAtualizacao>& falha, std::string_view versao,
            std::chrono::system_clock::time_point agora);

// The moment the version is offered again, as "2026-12-21 09:30:00 UTC".
std::string fim_da_retencao(const FalhaAtualizacao& falha);

// The file's JSON: {"versao": "...", "quando": <seconds since the epoch>, "motivo": "..."}.
std::string escrever_falha(const FalhaAtualizacao& falha);
Resultado<FalhaAtualizacao> ler_falha(std::string_view texto);

// Nothing for a missing, unreadable or malformed file: it only ever holds an update back.
std::optional<FalhaAtualizacao> carregar_falha(const std::filesystem::path& caminho);
Status salvar_falha(const std::filesystem::path& caminho, const FalhaAtualizacao& falha);

// The failure the installer's restart reports in the program's arguments, if any.
std::optional<FalhaAtualizacao> falha_dos_argumentos(const std::vector<std::string>& argumentos,
                                                     std::chrono::system_clock::time_point agora);

// The page event's detail: a JavaScript object literal {versao, motivo}.
std::string detalhe_falha(const FalhaAtualizacao& falha);

}  // namespace zozoza
