// The user's local (non-roaming) application-data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace zozoza::plataforma {

// Nothing when the platform cannot tell where it is.
std::optional<std::filesystem::path> pasta_dados_local();

// The user's cache folder (what may be lost without harm); nothing when the platform cannot tell.
std::optional<std::filesystem::path> pasta_cache_local();

}  // namespace zozoza::plataforma
