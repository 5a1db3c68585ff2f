// The local application-data known folder (FOLDERID_LocalAppData), as a wide path.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "plataforma/pasta_dados.hpp"

namespace zozoza::plataforma {

std::optional<std::filesystem::path> pasta_dados_local() {
    wchar_t* pasta = nullptr;
    const HRESULT r = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &pasta);
    std::optional<std::filesystem::path> caminho;
    if (SUCCEEDED(r) && pasta) caminho = std::filesystem::path(pasta);
    ::CoTaskMemFree(pasta);  // owed even when the call fails
    return caminho;
}

// Windows has no separate cache root: the local (non-roaming) folder serves.
std::optional<std::filesystem::path> pasta_cache_local() { return pasta_dados_local(); }

// The log lives beside the data, as Windows programs keep it.
std::optional<std::filesystem::path> pasta_estado_local() { return pasta_dados_local(); }

}  // namespace zozoza::plataforma
