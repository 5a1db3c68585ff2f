// The process environment, read as UTF-8 text whatever the system's own encoding is.
#pragma once

#include <optional>
#include <string>

namespace zozoza::plataforma {

// Nothing when `nome` is not set.
std::optional<std::string> variavel_ambiente(const std::string& nome);

}  // namespace zozoza::plataforma
