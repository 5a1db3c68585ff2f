// Opening an address on Windows: rundll32 with url.dll's FileProtocolHandler, the default handler.
#include <windows.h>

#include "plataforma/abrir_endereco.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {

Status abrir_endereco(const std::string& endereco) {
    using win32::citar_argumento;
    const std::wstring programa = win32::programa_do_sistema(L"rundll32.exe");
    // Exactly two arguments after the program's own name, never through cmd.
    std::wstring linha = citar_argumento(programa) + L" " + citar_argumento(L"url.dll,FileProtocolHandler") +
                         L" " + citar_argumento(win32::largo(endereco));
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION processo{};
    if (!::CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &inicio, &processo)) {
        return erro(texto_erro_sistema(static_cast<int>(::GetLastError())));
    }
    // Not waited for: the handles go at once.
    ::CloseHandle(processo.hThread);
    ::CloseHandle(processo.hProcess);
    return sucesso();
}

}  // namespace zozoza::plataforma
