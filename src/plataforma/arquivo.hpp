// Durable file replacement and private folders: readers see the old content or the new, never a torn
// file, and no other local user reads what the program keeps.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// Writes `conteudo` to a temporary file beside `destino`, flushes it to the disk and renames it over
// `destino`. On failure `destino` keeps its previous content and no temporary file is left; temporary
// files that an earlier, interrupted replace left beside `destino` are removed first.
Status substituir_arquivo(const std::filesystem::path& destino, std::string_view conteudo);

// Makes `pasta` (and any missing parent) and leaves it accessible to this user only, tightening a
// folder of this user's that an earlier version created readable by others. Refuses, with a text naming
// the folder, one that is another user's, writable by others or a link, and one with a folder above it
// (as written or as its links lead) that someone other than root and this user can change; a sticky
// folder such as /tmp is fine. So no other local user can swap what the program keeps there.
Status criar_pasta_privada(const std::filesystem::path& pasta);
// In the text of such a refusal (and of no other failure).
inline constexpr std::string_view TEXTO_PASTA_ALHEIA = "is not this user's own";

// std::fopen of `caminho` itself: on Windows through its wide form, since a narrow name is read in the
// ANSI code page and a folder under a user named "João" would be another file, or none.
std::FILE* abrir_arquivo(const std::filesystem::path& caminho, const char* modo);

}  // namespace zozoza::plataforma
