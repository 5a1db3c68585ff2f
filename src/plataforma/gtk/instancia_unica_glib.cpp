// One instance per user session on Unix: a flock'd lock file and a Unix socket, both named after the
// identifier, in $XDG_RUNTIME_DIR. The lock says who is first (the kernel drops it when a process dies,
// so a crash never blocks the next start); the socket, served from the GLib loop, carries a later start's
// arguments to the first.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "plataforma/ambiente.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/posix/descritor.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/gtk/laco_glib.hpp"
#include "plataforma/mensagem_instancia.hpp"
#include "plataforma/pasta_dados.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;
using AoReceber = std::function<void(MensagemInstancia)>;

// How long a later start keeps trying to hand over while the first is still starting its channel.
constexpr auto ESPERA_ENCAMINHAR = std::chrono::seconds(2);
constexpr auto INTERVALO_TENTATIVAS = std::chrono::milliseconds(50);
constexpr std::string_view CONFIRMACAO = "ok\n";
// A later start sends a few hundred bytes; anything past this is not one.
constexpr std::size_t LIMITE_LINHA = 64 * 1024;

struct DesrefObjeto {
    void operator()(gpointer objeto) const { g_object_unref(objeto); }
};

// What the first instance holds for the rest of its life.
struct Posse {
    Descritor trava;
    std::unique_ptr<GSocketService, DesrefObjeto> servico;
};

std::unique_ptr<Posse>& posse_do_processo() {
    static std::unique_ptr<Posse> posse;
    return posse;
}

// A folder fit for the lock and the socket: a real folder (not a link), this user's, closed to others.
// Anyone else who could write there could catch or block the channel.
bool pasta_privada(const fs::path& pasta) {
    struct stat info {};
    return ::lstat(pasta.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

// In order of preference: $XDG_RUNTIME_DIR, a private folder in /tmp, the program's data folder. Every
// start with the same environment goes down the same list, so they meet in the same folder.
std::vector<fs::path> pastas_candidatas(const std::string& identificador) {
    std::vector<fs::path> pastas;
    if (auto pasta = variavel_ambiente("XDG_RUNTIME_DIR"); pasta && pasta->starts_with('/'))
        pastas.emplace_back(*pasta);
    fs::path tmp = "/tmp/" + identificador + "-" + std::to_string(::getuid());
    ::mkdir(tmp.c_str(), 0700);
    pastas.push_back(tmp);
    if (auto dados = pasta_dados_local()) {
        auto pasta = *dados / identificador;
        if (criar_pasta_privada(pasta)) pastas.push_back(pasta);
    }
    return pastas;
}

// The first usable folder and its lock file, opened without following a link planted in its place.
std::optional<std::pair<fs::path, Descritor>> abrir_trava(const std::string& identificador) {
    for (const auto& pasta : pastas_candidatas(identificador)) {
        if (!pasta_privada(pasta)) continue;
        Descritor trava{::open((pasta / (identificador + ".lock")).c_str(),
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (trava) return std::pair{pasta, std::move(trava)};
    }
    return std::nullopt;
}

// --- First instance: the listening side ---------------------------------------------------------

// One connected later start: its line is read in pieces up to LIMITE_LINHA, and a peer that has not
// sent it when the hand-over's time is up is dropped.
struct Conversa {
    std::unique_ptr<GSocketConnection, DesrefObjeto> conexao;
    std::unique_ptr<GCancellable, DesrefObjeto> cancelavel{g_cancellable_new()};
    AoReceber ao_receber;
    std::string linha;
    char bloco[4096];
    guint prazo = 0;
    ~Conversa() {
        if (prazo) g_source_remove(prazo);
    }
};

void responder_e_entregar(Conversa& conversa, std::string linha) {
    auto mensagem = ler_mensagem_instancia(linha);
    if (!mensagem) return;  // not one of ours: hang up without the confirmation
    GOutputStream* saida = g_io_stream_get_output_stream(G_IO_STREAM(conversa.conexao.get()));
    g_output_stream_write_all(saida, CONFIRMACAO.data(), CONFIRMACAO.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(conversa.conexao.get()), nullptr, nullptr);
    conversa.ao_receber(std::move(*mensagem));
}

void ler_mais(Conversa* conversa);

void ao_ler(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    std::unique_ptr<Conversa> conversa(static_cast<Conversa*>(dados));
    gssize lidos = g_input_stream_read_finish(G_INPUT_STREAM(fonte), resultado, nullptr);
    if (lidos <= 0) return;  // hung up, failed, or cut at the deadline
    conversa->linha.append(conversa->bloco, static_cast<std::size_t>(lidos));
    auto fim = conversa->linha.find('\n');
    if (fim == std::string::npos && conversa->linha.size() < LIMITE_LINHA)
        return ler_mais(conversa.release());
    if (fim == std::string::npos || fim > LIMITE_LINHA) return;  // no later start sends this much
    sem_excecoes("a forwarded start",
                 [&] { responder_e_entregar(*conversa, conversa->linha.substr(0, fim)); });
}

void ler_mais(Conversa* conversa) {
    GInputStream* entrada = g_io_stream_get_input_stream(G_IO_STREAM(conversa->conexao.get()));
    g_input_stream_read_async(entrada, conversa->bloco, sizeof conversa->bloco, G_PRIORITY_DEFAULT,
                              conversa->cancelavel.get(), ao_ler, conversa);
}

gboolean ao_conectar(GSocketService*, GSocketConnection* conexao, GObject*, gpointer dados) {
    auto conversa = std::make_unique<Conversa>();
    conversa->conexao.reset(G_SOCKET_CONNECTION(g_object_ref(conexao)));
    conversa->ao_receber = *static_cast<AoReceber*>(dados);
    conversa->prazo = g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(ESPERA_ENCAMINHAR).count()),
        [](gpointer c) -> gboolean {
            auto* silenciosa = static_cast<Conversa*>(c);
            silenciosa->prazo = 0;
            g_cancellable_cancel(silenciosa->cancelavel.get());  // the pending read ends and frees it
            return G_SOURCE_REMOVE;
        },
        conversa.get());
    ler_mais(conversa.release());
    return TRUE;
}

// Called holding the lock, so no other live process uses the socket path.
void abrir_canal(Posse& posse, const fs::path& soquete, AoReceber ao_receber) {
    ::unlink(soquete.c_str());  // left behind by an instance that crashed
    g_autoptr(GSocketAddress) endereco = g_unix_socket_address_new(soquete.c_str());
    std::unique_ptr<GSocketService, DesrefObjeto> servico(g_socket_service_new());
    // Only this user may connect: the folder is private (checked when it was chosen), which covers the
    // moment between bind and chmod. Never the umask: it is the process's, and the log's thread (and
    // any other) creating a folder meanwhile got it 0600, the user's ~/.local/state included.
    const bool ligado =
        g_socket_listener_add_address(G_SOCKET_LISTENER(servico.get()), endereco, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    // Without a channel later starts cannot hand over, but this instance still runs.
    if (!ligado) return;
    ::chmod(soquete.c_str(), 0600);
    g_signal_connect_data(
        servico.get(), "incoming", G_CALLBACK(ao_conectar), new AoReceber(std::move(ao_receber)),
        [](gpointer dados, GClosure*) { delete static_cast<AoReceber*>(dados); }, GConnectFlags{});
    g_socket_service_start(servico.get());
    posse.servico = std::move(servico);
}

// --- Later start: the sending side --------------------------------------------------------------

std::string variavel(const char* nome) { return variavel_ambiente(nome).value_or(""); }

// One line: the message and its line end. The launcher's activation is this start's only claim to the
// focus, so it goes to the instance whose window comes forward.
std::string montar_mensagem(const std::vector<std::string>& argumentos) {
    std::error_code falha;
    auto pasta = fs::current_path(falha);
    MensagemInstancia mensagem{argumentos, falha ? std::string() : pasta.string(),
                               Ativacao{variavel("XDG_ACTIVATION_TOKEN"), variavel("DESKTOP_STARTUP_ID")}};
    return montar_mensagem_instancia(mensagem) + "\n";
}

bool esperar(int fd, short evento, Relogio::time_point prazo) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
    pollfd espera{fd, evento, 0};
    return ::poll(&espera, 1, static_cast<int>(std::max<long long>(resta, 0))) == 1;
}

// Sends the message and waits for the confirmation; false when no instance took it.
bool encaminhar(const fs::path& soquete, const std::string& mensagem, Relogio::time_point prazo) {
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    if (soquete.native().size() >= sizeof endereco.sun_path) return false;
    std::strcpy(endereco.sun_path, soquete.c_str());
    // Non-blocking: a first instance that is frozen (its backlog full) must not hold this start forever.
    Descritor fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) {
        if (errno != EINPROGRESS || !esperar(fd.get(), POLLOUT, prazo)) return false;  // EAGAIN: retried
        int falha = 0;
        socklen_t tamanho = sizeof falha;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &falha, &tamanho) != 0 || falha != 0) return false;
    }
    std::string_view resta = mensagem;
    while (!resta.empty()) {
        auto n = ::send(fd.get(), resta.data(), resta.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && esperar(fd.get(), POLLOUT, prazo)) continue;
        if (n <= 0) return false;
        resta.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string resposta;
    char bloco[16];
    while (resposta.size() < CONFIRMACAO.size() && esperar(fd.get(), POLLIN, prazo)) {
        auto n = ::recv(fd.get(), bloco, sizeof bloco, 0);
        if (n <= 0) break;
        resposta.append(bloco, static_cast<std::size_t>(n));
    }
    return resposta == CONFIRMACAO;
}

}  // namespace

void liberar_instancia() {
    // Only the lock goes, the descriptor stays for `retomar_instancia`: the next instance replaces the
    // socket under the lock it then holds.
    if (auto& posse = posse_do_processo(); posse && posse->trava) ::flock(posse->trava.get(), LOCK_UN);
}

bool retomar_instancia() {
    auto& posse = posse_do_processo();
    if (!posse || !posse->trava) return true;
    return ::flock(posse->trava.get(), LOCK_EX | LOCK_NB) == 0;
}

Instancia reivindicar_instancia(const std::string& identificador, const std::vector<std::string>& argumentos,
                                std::function<void(MensagemInstancia)> ao_receber) {
    // With no usable folder at all there is no lock to share: run rather than refuse to start.
    auto aberta = abrir_trava(identificador);
    if (!aberta) return Instancia::primeira;
    auto& [pasta, trava] = *aberta;
    const auto soquete = pasta / (identificador + ".sock");
    const auto mensagem = montar_mensagem(argumentos);
    const auto prazo = Relogio::now() + ESPERA_ENCAMINHAR;
    for (;;) {
        // Tried again each round: the running instance may end while this one waits for it. A lock
        // that fails for another reason (no flock on this file system) leaves this start running alone.
        if (::flock(trava.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            auto posse = std::make_unique<Posse>();
            posse->trava = std::move(trava);
            abrir_canal(*posse, soquete, std::move(ao_receber));
            posse_do_processo() = std::move(posse);
            return Instancia::primeira;
        }
        if (encaminhar(soquete, mensagem, prazo)) return Instancia::encaminhada;
        // A live instance holds the lock but does not answer: still never run a second one.
        if (Relogio::now() >= prazo) {
            std::cerr << "Zozoza PDV: the running instance did not answer; this start ends" << std::endl;
            return Instancia::encaminhada;
        }
        std::this_thread::sleep_for(INTERVALO_TENTATIVAS);
    }
}

}  // namespace zozoza::plataforma
