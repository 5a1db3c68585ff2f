// One instance per user session on Unix: a flock'd lock file and a Unix socket, both named after the
// identifier, in $XDG_RUNTIME_DIR. The lock says who is first (the kernel drops it when a process dies,
// so a crash never blocks the next start); the socket carries a later start's arguments to the first.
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
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "plataforma/descritor.hpp"
#include "plataforma/instancia_unica.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;
using AoReceber = std::function<void(std::vector<std::string>, std::string)>;

// How long a later start keeps trying to hand over while the first is still starting its channel.
constexpr auto ESPERA_ENCAMINHAR = std::chrono::seconds(2);
constexpr auto INTERVALO_TENTATIVAS = std::chrono::milliseconds(50);
constexpr std::string_view CONFIRMACAO = "ok\n";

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

// $XDG_RUNTIME_DIR, or a private folder in /tmp that only this user can own and enter.
std::optional<fs::path> pasta_do_canal(const std::string& identificador) {
    if (const char* pasta = std::getenv("XDG_RUNTIME_DIR"); pasta && pasta[0] == '/') return fs::path(pasta);
    fs::path pasta = "/tmp/" + identificador + "-" + std::to_string(::getuid());
    if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    // Someone else may have made it first to catch or block the channel: then it is not ours to use.
    if (::lstat(pasta.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return pasta;
}

// --- First instance: the listening side ---------------------------------------------------------

struct Conversa {
    std::unique_ptr<GSocketConnection, DesrefObjeto> conexao;
    std::unique_ptr<GDataInputStream, DesrefObjeto> entrada;
    AoReceber ao_receber;
};

// One line of JSON: {"argumentos": [...], "pasta": "..."}.
std::optional<std::pair<std::vector<std::string>, std::string>> ler_mensagem(const char* linha) {
    auto json = nlohmann::json::parse(linha, nullptr, false);
    if (!json.is_object() || !json.contains("argumentos") || !json.contains("pasta")) return std::nullopt;
    try {
        return std::pair{json["argumentos"].get<std::vector<std::string>>(),
                         json["pasta"].get<std::string>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void ao_ler_linha(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    std::unique_ptr<Conversa> conversa(static_cast<Conversa*>(dados));
    g_autofree char* linha =
        g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(fonte), resultado, nullptr, nullptr);
    auto mensagem = linha ? ler_mensagem(linha) : std::nullopt;
    if (!mensagem) return;  // not one of ours: hang up without the confirmation
    GOutputStream* saida = g_io_stream_get_output_stream(G_IO_STREAM(conversa->conexao.get()));
    g_output_stream_write_all(saida, CONFIRMACAO.data(), CONFIRMACAO.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(conversa->conexao.get()), nullptr, nullptr);
    conversa->ao_receber(std::move(mensagem->first), std::move(mensagem->second));
}

gboolean ao_conectar(GSocketService*, GSocketConnection* conexao, GObject*, gpointer dados) {
    auto conversa = std::make_unique<Conversa>();
    conversa->conexao.reset(G_SOCKET_CONNECTION(g_object_ref(conexao)));
    conversa->entrada.reset(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conexao))));
    conversa->ao_receber = *static_cast<AoReceber*>(dados);
    auto* entrada = conversa->entrada.get();
    g_data_input_stream_read_line_async(entrada, G_PRIORITY_DEFAULT, nullptr, ao_ler_linha,
                                        conversa.release());
    return TRUE;
}

// Called holding the lock, so no other live process uses the socket path.
void abrir_canal(Posse& posse, const fs::path& soquete, AoReceber ao_receber) {
    ::unlink(soquete.c_str());  // left behind by an instance that crashed
    g_autoptr(GSocketAddress) endereco = g_unix_socket_address_new(soquete.c_str());
    std::unique_ptr<GSocketService, DesrefObjeto> servico(g_socket_service_new());
    // Only this user may connect: the umask covers the moment between bind and chmod.
    const mode_t mascara = ::umask(0177);
    const bool ligado =
        g_socket_listener_add_address(G_SOCKET_LISTENER(servico.get()), endereco, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    ::umask(mascara);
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

std::string montar_mensagem(const std::vector<std::string>& argumentos) {
    std::error_code falha;
    auto pasta = fs::current_path(falha);
    nlohmann::json json{{"argumentos", argumentos}, {"pasta", falha ? std::string() : pasta.string()}};
    // Arguments need not be UTF-8; the first instance ignores them, so a replaced byte costs nothing.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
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
    Descritor fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0)
        return false;
    if (::send(fd.get(), mensagem.data(), mensagem.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(mensagem.size())) {
        return false;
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
    // Only the descriptor goes: the next instance replaces the socket under the lock it then holds.
    if (auto& posse = posse_do_processo()) posse->trava = Descritor{};
}

Instancia reivindicar_instancia(const std::string& identificador, const std::vector<std::string>& argumentos,
                                std::function<void(std::vector<std::string>, std::string)> ao_receber) {
    // With no usable folder there is no lock to share: run rather than refuse to start.
    auto pasta = pasta_do_canal(identificador);
    if (!pasta) return Instancia::primeira;
    Descritor trava{::open((*pasta / (identificador + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (!trava) return Instancia::primeira;
    const auto soquete = *pasta / (identificador + ".sock");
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
        if (Relogio::now() >= prazo) return Instancia::encaminhada;
        std::this_thread::sleep_for(INTERVALO_TENTATIVAS);
    }
}

}  // namespace zozoza::plataforma
