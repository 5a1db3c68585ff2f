// Durable file replacement: readers see the old content or the new, never a torn file.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// Writes `conteudo` to a temporary file beside `destino`, flushes it to the disk and renames it over
// `destino`. On failure `destino` keeps its previous content and no temporary file is left.
Status substituir_arquivo(const std::filesystem::path& destino, std::string_view conteudo);

}  // namespace zozoza::plataforma
