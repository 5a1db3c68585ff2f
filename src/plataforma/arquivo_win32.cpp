// Durable file replacement on Windows: a new file beside the target, flushed, then MoveFileExW over it.
#include <windows.h>

#include <algorithm>
#include <string>

#include "plataforma/alca_win32.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza::plataforma {
namespace {

using win32::Alca;

// A file name beside `destino` that no other writer uses; CREATE_NEW refuses a name already taken.
Alca criar_temporario(const std::filesystem::path& destino, std::wstring& nome) {
    for (unsigned tentativa = 0;; ++tentativa) {
        nome = destino.native() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
               std::to_wstring(::GetTickCount64()) + L"." + std::to_wstring(tentativa) + L".tmp";
        Alca arquivo{::CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr)};
        if (arquivo || ::GetLastError() != ERROR_FILE_EXISTS || tentativa == 100) return arquivo;
    }
}

bool escrever_tudo(HANDLE arquivo, std::string_view dados) {
    while (!dados.empty()) {
        const DWORD pedido = static_cast<DWORD>(std::min<std::size_t>(dados.size(), 1u << 30));
        DWORD escrito = 0;
        if (!::WriteFile(arquivo, dados.data(), pedido, &escrito, nullptr)) return false;
        dados.remove_prefix(escrito);
    }
    return true;
}

}  // namespace

Status substituir_arquivo(const std::filesystem::path& destino, std::string_view conteudo) {
    std::wstring temporario;
    DWORD falha = 0;
    {
        Alca arquivo = criar_temporario(destino, temporario);
        if (!arquivo) return erro(texto_erro_sistema(static_cast<int>(::GetLastError())));
        if (!escrever_tudo(arquivo.get(), conteudo) || !::FlushFileBuffers(arquivo.get()))
            falha = ::GetLastError();
    }  // closed before the move: an open file cannot be renamed over another
    if (falha == 0 && !::MoveFileExW(temporario.c_str(), destino.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        falha = ::GetLastError();
    }
    if (falha != 0) {
        ::DeleteFileW(temporario.c_str());
        return erro(texto_erro_sistema(static_cast<int>(falha)));
    }
    return sucesso();
}

}  // namespace zozoza::plataforma
