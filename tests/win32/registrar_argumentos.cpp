// Stand-in for a program another one starts (rundll32, msiexec, a setup program): it writes its own
// path, then the arguments it was given, one UTF-8 line each, to the file named by ZOZOZA_REGISTRO.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* texto) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, texto, -1, nullptr, 0, nullptr, nullptr);
    std::string saida(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, texto, -1, saida.data(), n, nullptr, nullptr);
    return saida;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const wchar_t* destino = ::_wgetenv(L"ZOZOZA_REGISTRO");
    if (!destino) return 2;
    int quantos = 0;
    wchar_t** argumentos = ::CommandLineToArgvW(::GetCommandLineW(), &quantos);
    wchar_t proprio[MAX_PATH]{};
    ::GetModuleFileNameW(nullptr, proprio, MAX_PATH);
    std::string texto = utf8(proprio) + "\n";
    for (int i = 1; i < quantos; ++i) texto += utf8(argumentos[i]) + "\n";
    ::LocalFree(argumentos);
    // Written beside and renamed, so the test never reads half of it.
    const std::wstring temporario = std::wstring(destino) + L".parcial";
    HANDLE arquivo = ::CreateFileW(temporario.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (arquivo == INVALID_HANDLE_VALUE) return 3;
    DWORD escrito = 0;
    ::WriteFile(arquivo, texto.data(), static_cast<DWORD>(texto.size()), &escrito, nullptr);
    ::CloseHandle(arquivo);
    return ::MoveFileExW(temporario.c_str(), destino, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
