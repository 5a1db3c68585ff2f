// The user's local (non-roaming) application-data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace zozoza::plataforma {

// Nothing when the platform cannot tell where it is.
std::optional<std::filesystem::path> pasta_dados_local();

}  // namespace zozoza::plataforma
