// The local data folder on XDG desktops, and the base-folder lookup the other Linux facilities share.
#include "plataforma/ambiente.hpp"
#include "plataforma/pasta_dados.hpp"
#include "plataforma/xdg/xdg.hpp"

namespace zozoza::plataforma {

std::optional<std::filesystem::path> pasta_xdg(const char* variavel, const char* sob_home) {
    // A relative value is invalid under the XDG scheme and must be ignored.
    if (auto valor = variavel_ambiente(variavel); valor && valor->starts_with('/'))
        return std::filesystem::path(*valor);
    if (auto home = variavel_ambiente("HOME"); home && home->starts_with('/'))
        return std::filesystem::path(*home) / sob_home;
    return std::nullopt;
}

std::optional<std::filesystem::path> pasta_dados_local() {
    return pasta_xdg("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> pasta_cache_local() { return pasta_xdg("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> pasta_estado_local() {
    return pasta_xdg("XDG_STATE_HOME", ".local/state");
}

}  // namespace zozoza::plataforma
