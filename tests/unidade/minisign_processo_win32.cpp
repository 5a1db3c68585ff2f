// minisign from a Windows test under Wine. Wine starts a Linux program named by its path on the Z: drive
// (the Unix root), in the Unix form of the given folder, but neither waits for it nor gives a handle to
// wait on; so bash runs minisign and sends its exit status back over a loopback socket.
#include "minisign_processo.hpp"

#include <windows.h>
#include <winsock2.h>

#include <iostream>
#include <random>
#include <utility>

#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::teste {
namespace {

using plataforma::win32::citar_argumento;
using plataforma::win32::largo;

class Soquete {
public:
    explicit Soquete(SOCKET s = INVALID_SOCKET) : s_(s) {}
    Soquete(Soquete&& outro) noexcept : s_(std::exchange(outro.s_, INVALID_SOCKET)) {}
    Soquete& operator=(Soquete&& outro) noexcept {
        std::swap(s_, outro.s_);
        return *this;
    }
    ~Soquete() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    SOCKET get() const { return s_; }

private:
    SOCKET s_;
};

int falhar(const std::string& motivo) {
    std::cerr << "minisign could not be run: " << motivo << " (error " << ::WSAGetLastError() << ", "
              << ::GetLastError() << ")\n";
    return -1;
}

// A listening socket on 127.0.0.1 at a port the system chose, and that port (-1 when there is none).
int escutar(Soquete& soquete) {
    static const bool iniciado = [] {
        WSADATA dados;
        return ::WSAStartup(MAKEWORD(2, 2), &dados) == 0;
    }();
    if (!iniciado) return -1;
    soquete = Soquete(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int tamanho = sizeof endereco;
    if (soquete.get() == INVALID_SOCKET ||
        ::bind(soquete.get(), reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::listen(soquete.get(), 1) != 0 ||
        ::getsockname(soquete.get(), reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0)
        return -1;
    return ntohs(endereco.sin_port);
}

// What the first connection sends until it closes. A process that never reports (bash missing its
// network redirections, say) is a failure after two minutes rather than a test that never ends.
bool receber(const Soquete& escuta, std::string& texto) {
    fd_set prontos;
    FD_ZERO(&prontos);
    FD_SET(escuta.get(), &prontos);
    timeval limite{120, 0};
    if (::select(0, &prontos, nullptr, nullptr, &limite) != 1) return false;
    Soquete conexao(::accept(escuta.get(), nullptr, nullptr));
    if (conexao.get() == INVALID_SOCKET) return false;
    char bloco[64];
    for (int n; (n = ::recv(conexao.get(), bloco, sizeof bloco, 0)) > 0;) texto.append(bloco, n);
    return true;
}

}  // namespace

int rodar_minisign(const std::filesystem::path& pasta, const std::vector<std::string>& argumentos) {
    Soquete escuta;
    const int porta = escutar(escuta);
    if (porta < 0) return falhar("no loopback socket");
    // The answer names this call, so a stray connection cannot pass for it.
    const std::string senha = std::to_string(std::random_device{}());
    const std::string script = "minisign \"$@\" </dev/null >/dev/null 2>&1; echo \"" + senha +
                               " $?\" >/dev/tcp/127.0.0.1/" + std::to_string(porta);
    std::wstring linha = L"bash -c " + citar_argumento(largo(script)) + L" minisign";
    for (const auto& a : argumentos) linha += L" " + citar_argumento(largo(a));

    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION processo{};
    if (!::CreateProcessW(L"Z:\\bin\\bash", linha.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          pasta.c_str(), &inicio, &processo))
        return falhar("Z:\\bin\\bash did not start");
    // For a Linux program Wine gives no process handle, and the thread handle it leaves is not ours to
    // close: closing it would close whatever handle gets that value next.
    if (processo.hProcess) {
        ::CloseHandle(processo.hProcess);
        ::CloseHandle(processo.hThread);
    }

    std::string resposta;
    if (!receber(escuta, resposta)) return falhar("bash never reported minisign's status");
    if (!resposta.starts_with(senha + " ")) return falhar("unexpected report \"" + resposta + "\"");
    return std::stoi(resposta.substr(senha.size() + 1));
}

}  // namespace zozoza::teste
