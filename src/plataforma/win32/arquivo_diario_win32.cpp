// The log file on Windows: beside lembrado.json in the local application-data folder, which only the user
// may enter; opened for appending, shared so that a second start can write and rotate it too; rotated by
// MoveFileExW; times in the system's time zone.
#include <windows.h>

#include <cstdio>
#include <string>

#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/arquivo_diario.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/pasta_dados.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;
using win32::Alca;

Erro erro_ultimo() { return erro(texto_erro_sistema(static_cast<int>(::GetLastError()))); }

// Appending only: every write lands at the end whoever else writes. Read access lets the last byte be
// looked at; sharing delete lets either start rename the file while the other has it open.
Resultado<Alca> abrir_compartilhado(const fs::path& arquivo) {
    if (auto pasta = criar_pasta_privada(arquivo.parent_path()); !pasta) return erro(pasta.erro());
    Alca h{::CreateFileW(arquivo.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!h) return erro_ultimo();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) return erro_ultimo();
    if (::GetFileType(h.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return erro("not a plain file: " + arquivo.string());
    return h;
}

bool mesmo_arquivo(HANDLE aberto, const fs::path& caminho) {
    Alca outro{::CreateFileW(caminho.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return outro && ::GetFileInformationByHandle(aberto, &a) &&
           ::GetFileInformationByHandle(outro.get(), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// True when the file has content that does not end a line (a crash or a full disk cut it short).
bool termina_sem_quebra(HANDLE h) {
    LARGE_INTEGER tamanho{};
    if (!::GetFileSizeEx(h, &tamanho) || tamanho.QuadPart == 0) return false;
    OVERLAPPED posicao{};
    posicao.Offset = static_cast<DWORD>(tamanho.QuadPart - 1);
    posicao.OffsetHigh = static_cast<DWORD>((tamanho.QuadPart - 1) >> 32);
    char ultimo = '\n';
    DWORD lido = 0;
    return ::ReadFile(h, &ultimo, 1, &lido, &posicao) && lido == 1 && ultimo != '\n';
}

class ArquivoDiarioWin32 final : public ArquivoDiario {
public:
    ArquivoDiarioWin32(fs::path arquivo, std::uint64_t limite, Alca h)
        : arquivo_(std::move(arquivo)),
          limite_(limite),
          h_(std::move(h)),
          quebrar_(termina_sem_quebra(h_.get())) {}

    Status acrescentar(std::string_view linha) override {
        LARGE_INTEGER tamanho{};
        if (!::GetFileSizeEx(h_.get(), &tamanho)) return erro_ultimo();
        const auto atual = static_cast<std::uint64_t>(tamanho.QuadPart);
        if (atual > 0 && atual + linha.size() > limite_) {
            if (auto rodou = rodar(); !rodou) return rodou;
        }
        const std::string texto = quebrar_ ? "\n" + std::string(linha) : std::string(linha);
        DWORD escrito = 0;
        // One write: a log line is far below WriteFile's limit, and appending writes are whole.
        if (!::WriteFile(h_.get(), texto.data(), static_cast<DWORD>(texto.size()), &escrito, nullptr) ||
            escrito != texto.size())
            return erro_ultimo();
        quebrar_ = false;
        return sucesso();
    }

private:
    // Renamed only while the file at the path is still the one open here: when another start rotated
    // first, its new file is simply opened.
    Status rodar() {
        if (mesmo_arquivo(h_.get(), arquivo_) &&
            !::MoveFileExW(arquivo_.c_str(), (arquivo_.native() + L".1").c_str(), MOVEFILE_REPLACE_EXISTING))
            return erro_ultimo();
        auto novo = abrir_compartilhado(arquivo_);
        if (!novo) return erro(novo.erro());
        h_ = std::move(*novo);
        quebrar_ = termina_sem_quebra(h_.get());
        return sucesso();
    }

    fs::path arquivo_;
    std::uint64_t limite_;
    Alca h_;
    bool quebrar_;
};

// 100-nanosecond intervals since 1601, as FILETIME counts them.
ULONGLONG intervalos(const FILETIME& f) { return (ULONGLONG{f.dwHighDateTime} << 32) | f.dwLowDateTime; }

}  // namespace

Resultado<std::unique_ptr<ArquivoDiario>> abrir_arquivo_diario(const fs::path& arquivo,
                                                               std::uint64_t limite) {
    auto h = abrir_compartilhado(arquivo);
    if (!h) return erro(h.erro());
    return std::unique_ptr<ArquivoDiario>(
        std::make_unique<ArquivoDiarioWin32>(arquivo, limite, std::move(*h)));
}

std::string cabecalho_linha(std::chrono::system_clock::time_point quando) {
    using namespace std::chrono;
    constexpr ULONGLONG DE_1601_A_1970 = 116444736000000000ULL;
    const auto desde_1970 =
        duration_cast<duration<long long, std::ratio<1, 10'000'000>>>(quando.time_since_epoch());
    const ULONGLONG utc = DE_1601_A_1970 + static_cast<ULONGLONG>(desde_1970.count());
    FILETIME f_utc{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)}, f_local{};
    SYSTEMTIME s_utc{}, s_local{};
    const auto processo = static_cast<unsigned long>(::GetCurrentProcessId());
    if (!::FileTimeToSystemTime(&f_utc, &s_utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &s_utc, &s_local) ||
        !::SystemTimeToFileTime(&s_local, &f_local))
        return "[" + std::to_string(processo) + "]";
    // Whole minutes, as the system keeps its offsets; SYSTEMTIME keeps milliseconds, so only less is cut.
    const auto minutos =
        (static_cast<long long>(intervalos(f_local)) - static_cast<long long>(utc / 10000 * 10000)) /
        600'000'000LL;
    const long long absoluto = minutos < 0 ? -minutos : minutos;
    char texto[96];
    std::snprintf(texto, sizeof texto, "%04u-%02u-%02u %02u:%02u:%02u.%03u %c%02lld%02lld [%lu]",
                  s_local.wYear, s_local.wMonth, s_local.wDay, s_local.wHour, s_local.wMinute,
                  s_local.wSecond, s_local.wMilliseconds, minutos < 0 ? '-' : '+', absoluto / 60,
                  absoluto % 60, processo);
    return texto;
}

// GLib is not part of the Windows build; its libraries' messages, if any, are their own.
void espelhar_mensagens_bibliotecas(std::function<void(std::string_view)>) {}

}  // namespace zozoza::plataforma
