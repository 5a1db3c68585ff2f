// The user's local (non-roaming) folders: application data, cache, state.
#pragma once

#include <filesystem>
#include <optional>

namespace zozoza::plataforma {

// Nothing when the platform cannot tell where it is.
std::optional<std::filesystem::path> pasta_dados_local();

// The user's cache folder (what may be lost without harm); nothing when the platform cannot tell.
std::optional<std::filesystem::path> pasta_cache_local();

// The per-user folder for state that is not data (the log): $XDG_STATE_HOME (default ~/.local/state) on XDG
// systems, the local application-data folder on Windows; nothing when the platform cannot tell.
std::optional<std::filesystem::path> pasta_estado_local();

}  // namespace zozoza::plataforma
