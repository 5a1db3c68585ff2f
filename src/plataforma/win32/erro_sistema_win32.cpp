// Win32 error codes as text: FormatMessageW's message in UTF-8, without its line end, and the code.
#include <windows.h>

#include "plataforma/erro_sistema.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {

std::string texto_erro_sistema(int codigo) {
    wchar_t* mensagem = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(codigo), 0, reinterpret_cast<wchar_t*>(&mensagem), 0, nullptr);
    std::wstring texto(mensagem ? mensagem : L"", n);
    if (mensagem) ::LocalFree(mensagem);
    while (!texto.empty() && (texto.back() == L'\n' || texto.back() == L'\r')) texto.pop_back();
    // A code the system has no message for still names itself.
    if (texto.empty()) texto = L"Unknown error " + std::to_wstring(static_cast<DWORD>(codigo));
    return win32::utf8(texto) + " (os error " + std::to_string(codigo) + ")";
}

}  // namespace zozoza::plataforma
