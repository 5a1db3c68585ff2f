// Starting a verified installer on Windows: moved into a fresh folder under %TEMP%, then the shell's
// "open".
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/instalador.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

Status falha_sistema() { return erro(texto_erro_sistema(static_cast<int>(::GetLastError()))); }

bool termina_com(std::wstring nome, std::wstring_view fim) {
    std::transform(nome.begin(), nome.end(), nome.begin(), [](wchar_t c) { return std::towlower(c); });
    return nome.size() > fim.size() && nome.ends_with(fim);
}

// The name comes from the update manifest: a bare file name, so it cannot point the write elsewhere.
bool nome_simples(const std::wstring& nome) {
    return !nome.empty() && nome != L"." && nome != L".." &&
           nome.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos &&
           std::none_of(nome.begin(), nome.end(), [](wchar_t c) { return c < 32; });
}

// A folder nobody else made: CreateDirectoryW fails on a name that exists.
Resultado<fs::path> criar_pasta_nova() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return erro(falha_sistema().erro());
    for (unsigned tentativa = 0;; ++tentativa) {
        fs::path pasta = fs::path(std::wstring(temp, n)) /
                         (L"com.zozoza.pdv-instalador-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(tentativa));
        if (::CreateDirectoryW(pasta.c_str(), nullptr)) return pasta;
        if (::GetLastError() != ERROR_ALREADY_EXISTS || tentativa == 100) return erro(falha_sistema().erro());
    }
}

// The shell's "open" with a visible window; the started process is not waited for.
Status abrir(const std::wstring& arquivo, const std::wstring& parametros) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = arquivo.c_str();
    info.lpParameters = parametros.empty() ? nullptr : parametros.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return falha_sistema();
    return sucesso();
}

}  // namespace

Status iniciar_instalador(const fs::path& verificado, const std::string& nome_arquivo) {
    const std::wstring nome = win32::largo(nome_arquivo);
    if (!nome_simples(nome)) return erro("invalid installer file name: " + nome_arquivo);
    const bool nsis = termina_com(nome, L".exe");
    if (!nsis && !termina_com(nome, L".msi"))
        return erro("unknown installer kind (neither .exe nor .msi): " + nome_arquivo);
    auto pasta = criar_pasta_nova();
    if (!pasta) return erro(pasta.erro());
    const fs::path instalador = *pasta / nome;
    if (!::MoveFileExW(verificado.c_str(), instalador.c_str(),
                       MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return falha_sistema();
    // Passive: the installer shows its progress and asks nothing.
    if (nsis) return abrir(instalador.native(), L"/P");
    return abrir(win32::programa_do_sistema(L"msiexec.exe"),
                 L"/i " + win32::citar_argumento(instalador.native()) + L" /passive");
}

}  // namespace zozoza::plataforma
