// The per-user base folders of the XDG Base Directory scheme.
#pragma once

#include <filesystem>
#include <optional>

namespace zozoza::plataforma {

// `variavel` (XDG_DATA_HOME, say) when it holds an absolute path, else $HOME/`sob_home`; nothing
// when neither is known. The environment is read on every call.
std::optional<std::filesystem::path> pasta_xdg(const char* variavel, const char* sob_home);

}  // namespace zozoza::plataforma
