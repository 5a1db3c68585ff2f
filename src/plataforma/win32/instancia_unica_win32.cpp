// One instance per user session on Windows: a named mutex in the session's Local\ namespace says who is
// first, and a named pipe only this user may open carries a later start's arguments to it. The system
// drops a dead owner's mutex, so a crash never blocks the next start.
#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/mensagem_instancia.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {
namespace {

using win32::Alca;
using Relogio = std::chrono::steady_clock;
using AoReceber = std::function<void(MensagemInstancia)>;

// How long a later start keeps trying to hand over while the first is still opening its channel.
constexpr auto ESPERA_ENCAMINHAR = std::chrono::seconds(2);
constexpr DWORD INTERVALO_MS = 50;
constexpr std::string_view CONFIRMACAO = "ok\n";
constexpr DWORD MAIOR_MENSAGEM = 64 * 1024;

// Named pipes have one namespace for the whole machine: the session in the name keeps it per session.
std::wstring nome_canal(const std::wstring& identificador) {
    DWORD sessao = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &sessao);
    return L"\\\\.\\pipe\\" + identificador + L"-" + std::to_wstring(sessao);
}

DWORD ms_ate(Relogio::time_point prazo) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
    return static_cast<DWORD>(std::max<long long>(resta, 0));
}

// --- First instance: the listening side ---------------------------------------------------------

// "D:P(A;;GA;;;<this user's SID>)": nobody but this user, in no session, may open the pipe.
std::optional<std::wstring> descritor_so_usuario() {
    HANDLE bruto = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &bruto)) return std::nullopt;
    Alca token{bruto};
    DWORD tamanho = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &tamanho);
    std::vector<BYTE> dados(tamanho);
    if (tamanho == 0 || !::GetTokenInformation(token.get(), TokenUser, dados.data(), tamanho, &tamanho))
        return std::nullopt;
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(dados.data())->User.Sid, &sid))
        return std::nullopt;
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    return sddl;
}

// The only instance of the pipe: FILE_FLAG_FIRST_PIPE_INSTANCE fails if anyone else made one first.
Alca criar_canal(const std::wstring& nome) {
    auto sddl = descritor_so_usuario();
    PSECURITY_DESCRIPTOR descritor = nullptr;
    if (!sddl || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1,
                                                                         &descritor, nullptr))
        return Alca{};
    SECURITY_ATTRIBUTES seguranca{sizeof seguranca, descritor, FALSE};
    Alca canal{
        ::CreateNamedPipeW(nome.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                           1, 4096, MAIOR_MENSAGEM, 0, &seguranca)};
    ::LocalFree(descritor);
    return canal;
}

// One message of the pipe.
std::optional<MensagemInstancia> ler_mensagem(HANDLE canal) {
    std::string texto(MAIOR_MENSAGEM, '\0');
    DWORD lido = 0;
    if (!::ReadFile(canal, texto.data(), MAIOR_MENSAGEM, &lido, nullptr)) return std::nullopt;
    texto.resize(lido);
    return ler_mensagem_instancia(texto);
}

// The channel's thread: it owns the mutex, so it lives as long as the process (a mutex whose owning
// thread ends is released). `posse` is set once this process is the first and its channel is open.
void guardar(Alca trava, std::wstring nome, HANDLE posse, AoReceber ao_receber) {
    const DWORD r = ::WaitForSingleObject(trava.get(), INFINITE);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return;
    Alca canal = criar_canal(nome);
    ::SetEvent(posse);
    // Without a channel later starts cannot hand over, but this instance still runs.
    while (canal) {
        if (!::ConnectNamedPipe(canal.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED &&
            ::GetLastError() != ERROR_NO_DATA) {
            return;
        }
        auto mensagem = ler_mensagem(canal.get());
        DWORD escrito = 0;
        // Not one of ours: hang up without the confirmation.
        if (mensagem) {
            ::WriteFile(canal.get(), CONFIRMACAO.data(), CONFIRMACAO.size(), &escrito, nullptr);
            ::FlushFileBuffers(canal.get());
        }
        ::DisconnectNamedPipe(canal.get());
        if (mensagem) ao_receber(std::move(*mensagem));
    }
}

// --- Later start: the sending side --------------------------------------------------------------

std::string montar_mensagem(const std::vector<std::string>& argumentos) {
    std::wstring pasta(MAX_PATH, L'\0');
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(pasta.size()), pasta.data());
    if (n >= pasta.size()) {
        pasta.resize(n);
        n = ::GetCurrentDirectoryW(static_cast<DWORD>(pasta.size()), pasta.data());
    }
    pasta.resize(n < pasta.size() ? n : 0);
    // Arguments come in the ANSI code page: the message replaces what is not UTF-8.
    // Windows hands the foreground over with AllowSetForegroundWindow instead of a token.
    return montar_mensagem_instancia(MensagemInstancia{argumentos, win32::utf8(pasta), {}});
}

// Waits for an overlapped transfer until `prazo`; cancelled and false when it does not finish.
bool concluir(HANDLE canal, OVERLAPPED& es, BOOL iniciado, DWORD& n, Relogio::time_point prazo) {
    if (!iniciado && ::GetLastError() != ERROR_IO_PENDING) return false;
    if (::WaitForSingleObject(es.hEvent, ms_ate(prazo)) != WAIT_OBJECT_0) {
        ::CancelIoEx(canal, &es);
        ::GetOverlappedResult(canal, &es, &n, TRUE);
        return false;
    }
    return ::GetOverlappedResult(canal, &es, &n, FALSE);
}

// Sends the message and waits for the confirmation; false when no instance took it.
bool encaminhar(const std::wstring& nome, const std::string& mensagem, Relogio::time_point prazo) {
    Alca canal{::CreateFileW(nome.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr)};
    if (!canal) {
        if (::GetLastError() == ERROR_PIPE_BUSY)
            ::WaitNamedPipeW(nome.c_str(), std::min(ms_ate(prazo), INTERVALO_MS));
        return false;
    }
    DWORD modo = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(canal.get(), &modo, nullptr, nullptr)) return false;
    // The running instance is about to bring its window forward, which Windows allows only to a process
    // the foreground one (this start) lets.
    ULONG servidor = 0;
    if (::GetNamedPipeServerProcessId(canal.get(), &servidor)) ::AllowSetForegroundWindow(servidor);
    Alca evento{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!evento) return false;
    OVERLAPPED es{};
    es.hEvent = evento.get();
    DWORD n = 0;
    BOOL iniciado =
        ::WriteFile(canal.get(), mensagem.data(), static_cast<DWORD>(mensagem.size()), nullptr, &es);
    if (!concluir(canal.get(), es, iniciado, n, prazo) || n != mensagem.size()) return false;
    char resposta[16];
    es = OVERLAPPED{};
    es.hEvent = evento.get();
    ::ResetEvent(evento.get());
    iniciado = ::ReadFile(canal.get(), resposta, sizeof resposta, nullptr, &es);
    return concluir(canal.get(), es, iniciado, n, prazo) && std::string_view(resposta, n) == CONFIRMACAO;
}

}  // namespace

Instancia reivindicar_instancia(const std::string& identificador, const std::vector<std::string>& argumentos,
                                std::function<void(MensagemInstancia)> ao_receber) {
    const std::wstring id = win32::largo(identificador);
    Alca trava{::CreateMutexW(nullptr, FALSE, (L"Local\\" + id).c_str())};
    // With no lock there is nothing to share: run rather than refuse to start.
    if (!trava) return Instancia::primeira;
    // The event and the thread live with the process: the thread may still be waiting for the mutex
    // when this start hands over, and the caller then exits.
    const HANDLE sinal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!sinal) return Instancia::primeira;
    const std::wstring canal = nome_canal(id);
    std::thread(guardar, std::move(trava), canal, sinal, std::move(ao_receber)).detach();
    const std::string mensagem = montar_mensagem(argumentos);
    const auto prazo = Relogio::now() + ESPERA_ENCAMINHAR;
    for (;;) {
        // Checked every round: the running instance may end while this one waits for it.
        if (::WaitForSingleObject(sinal, INTERVALO_MS) == WAIT_OBJECT_0) return Instancia::primeira;
        if (encaminhar(canal, mensagem, prazo)) return Instancia::encaminhada;
        // A live instance holds the lock but does not answer: still never run a second one.
        if (Relogio::now() >= prazo) return Instancia::encaminhada;
    }
}

}  // namespace zozoza::plataforma
