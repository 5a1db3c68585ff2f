// Helpers of the Windows facility tests.
#include "apoio.hpp"

#include <fstream>
#include <sstream>
#include <thread>

namespace zozoza::teste {

namespace fs = std::filesystem;

bool sob_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // ntdll is mapped into every Windows process, so its handle is found without loading anything
    // and needs no release.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

fs::path pasta_dos_testes() {
    wchar_t caminho[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, caminho, MAX_PATH);
    return fs::path(std::wstring(caminho, n)).parent_path();
}

std::optional<DWORD> executar(const std::wstring& linha) {
    // CreateProcessW may write into the command line it is given, so it gets a copy of its own and
    // not the caller's const string.
    std::wstring texto = linha;
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION processo{};
    if (!::CreateProcessW(nullptr, texto.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                          &processo))
        return std::nullopt;
    ::WaitForSingleObject(processo.hProcess, 60000);
    // Starts as a failure, so a code that could not be read is not taken for success. A program
    // still running after the 60 seconds reads as STILL_ACTIVE (259).
    DWORD codigo = 1;
    ::GetExitCodeProcess(processo.hProcess, &codigo);
    ::CloseHandle(processo.hThread);
    ::CloseHandle(processo.hProcess);
    return codigo;
}

// An empty optional never equals DWORD{0}, so a reg.exe that could not start gives false just as a
// non-zero exit does.
bool reg(const std::wstring& argumentos) { return executar(L"reg.exe " + argumentos) == DWORD{0}; }

std::optional<std::string> esperar_arquivo(const fs::path& arquivo, std::chrono::milliseconds limite) {
    const auto prazo = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < prazo) {
        // The error_code overload keeps a passing file system error from throwing: it counts as
        // "not there yet" and the loop tries again.
        std::error_code e;
        if (fs::exists(arquivo, e)) {
            // Just renamed into place, it cannot be opened while the renaming program still holds it
            // (a sharing violation): that is "not yet", never an empty content.
            std::ifstream entrada(arquivo, std::ios::binary);
            if (entrada.is_open()) {
                std::ostringstream texto;
                texto << entrada.rdbuf();
                return texto.str();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

}  // namespace zozoza::teste
