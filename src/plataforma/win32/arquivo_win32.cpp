// Durable file replacement on Windows: a new file beside the target, flushed, then MoveFileExW over it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "plataforma/win32/alca_win32.hpp"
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

// `destino` + ".<process>.<ticks>.<try>.tmp", the names criar_temporario makes.
bool temporario_de(const std::wstring& nome, const std::wstring& base) {
    if (!nome.starts_with(base + L".") || !nome.ends_with(L".tmp")) return false;
    const auto meio = nome.substr(base.size() + 1, nome.size() - base.size() - 5);
    int pontos = 0;
    for (wchar_t c : meio) {
        if (c == L'.')
            ++pontos;
        else if (c < L'0' || c > L'9')
            return false;
    }
    return pontos == 2;
}

// What a crash between writing and moving left behind; only this program writes these names.
void remover_temporarios(const std::filesystem::path& destino) {
    std::error_code e;
    const auto base = destino.filename().native();
    for (std::filesystem::directory_iterator it(destino.parent_path(), e), fim; !e && it != fim;
         it.increment(e)) {
        if (temporario_de(it->path().filename().native(), base)) std::filesystem::remove(it->path(), e);
    }
}

}  // namespace

Status criar_pasta_privada(const std::filesystem::path& pasta) {
    // Under the user's local application-data folder, which only the user may enter: the folders made
    // there inherit that.
    std::error_code e;
    std::filesystem::create_directories(pasta, e);
    if (e) return erro(texto_erro_sistema(e.value()));
    return sucesso();
}

Status substituir_arquivo(const std::filesystem::path& destino, std::string_view conteudo) {
    remover_temporarios(destino);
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

std::FILE* abrir_arquivo(const std::filesystem::path& caminho, const char* modo) {
    const std::wstring modo_largo(modo, modo + std::char_traits<char>::length(modo));  // ASCII
    return ::_wfopen(caminho.c_str(), modo_largo.c_str());
}

}  // namespace zozoza::plataforma
