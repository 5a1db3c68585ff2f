// Start at logon on XDG desktops: an entry in $XDG_CONFIG_HOME/autostart named after the identifier.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "plataforma/arquivo.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/posix/descritor.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/xdg/xdg.hpp"

namespace zozoza::plataforma {
namespace {

constexpr const char* GRUPO = G_KEY_FILE_DESKTOP_GROUP;
constexpr const char* CHAVE_GNOME = "X-GNOME-Autostart-enabled";

// One argument of an Exec key: double-quoted when it holds a reserved character, with the double
// quote, backtick, dollar and backslash escaped inside the quotes; % starts a field code, so a literal
// one is always doubled.
std::string citar_argumento_exec(std::string_view argumento) {
    constexpr std::string_view reservados = " \t\n\"'\\><~|&;$*?#`()";
    const bool citar = argumento.empty() || argumento.find_first_of(reservados) != std::string_view::npos;
    std::string saida = citar ? "\"" : "";
    for (char c : argumento) {
        if (c == '%') {
            saida += "%%";
            continue;
        }
        if (citar && (c == '"' || c == '`' || c == '$' || c == '\\')) saida += '\\';
        saida += c;
    }
    if (citar) saida += '"';
    return saida;
}

// Why logon could not start a program at `caminho`, or nothing when it can. GLib and systemd's
// autostart generator read Exec differently where a path holds a percent sign, a backslash, a control
// character or bytes that are not UTF-8: such an entry would be written and never run.
std::optional<std::string> motivo_sem_partida(const std::string& caminho) {
    const auto recusa = [&caminho](const char* o_que) {
        return "cannot start at logon a program whose path " + std::string(o_que) + ": " + caminho;
    };
    if (caminho.empty() || caminho[0] != '/') return recusa("is not absolute");
    if (!g_utf8_validate(caminho.data(), static_cast<gssize>(caminho.size()), nullptr))
        return recusa("is not valid UTF-8");
    for (unsigned char c : caminho) {
        if (c == '%') return recusa("contains a percent sign");
        if (c == '\\') return recusa("contains a backslash");
        if (c < 0x20 || c == 0x7F) return recusa("contains a control character");
    }
    return std::nullopt;
}

// Reads the whole file into `texto`; 0, or the errno of the failure.
int ler_arquivo(const std::filesystem::path& caminho, std::string& texto) {
    Descritor fd{::open(caminho.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) return errno;
    char bloco[4096];
    for (;;) {
        auto n = ::read(fd.get(), bloco, sizeof bloco);
        if (n == 0) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        texto.append(bloco, static_cast<std::size_t>(n));
    }
}

// A boolean key counts only when it holds a valid boolean; anything else is as if absent.
bool chave_vale(GKeyFile* entrada, const char* chave, bool valor) {
    g_autoptr(GError) falha = nullptr;
    gboolean lido = g_key_file_get_boolean(entrada, GRUPO, chave, &falha);
    return !falha && static_cast<bool>(lido) == valor;
}

class AutostartXdg final : public Autostart {
public:
    AutostartXdg(std::string nome, std::string identificador, std::string executavel)
        : nome_(std::move(nome)),
          identificador_(std::move(identificador)),
          executavel_(std::move(executavel)) {}

    Resultado<bool> ativado() override {
        auto caminho = caminho_entrada();
        if (!caminho) return erro(caminho.erro());
        std::string texto;
        if (int codigo = ler_arquivo(*caminho, texto); codigo == ENOENT) {
            return false;
        } else if (codigo != 0) {
            return erro(texto_erro_sistema(codigo));
        }
        g_autoptr(GKeyFile) entrada = g_key_file_new();
        g_autoptr(GError) falha = nullptr;
        if (!g_key_file_load_from_data(entrada, texto.data(), texto.size(), G_KEY_FILE_NONE, &falha)) {
            return erro(falha->message);
        }
        for (const char* chave : {G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_KEY_EXEC}) {
            if (!g_key_file_has_key(entrada, GRUPO, chave, nullptr)) {
                return erro("invalid desktop entry " + caminho->string() + ": no " + chave + " key in [" +
                            GRUPO + "]");
            }
        }
        const bool desligado = chave_vale(entrada, G_KEY_FILE_DESKTOP_KEY_HIDDEN, true) ||
                               chave_vale(entrada, CHAVE_GNOME, false);
        return !desligado;
    }

    // Written afresh every time: this also drops a Hidden or disabled mark the user left in it.
    Status ativar() override {
        if (auto motivo = motivo_sem_partida(executavel_)) return erro(*motivo);
        auto caminho = caminho_entrada();
        if (!caminho) return erro(caminho.erro());
        std::error_code falha;
        std::filesystem::create_directories(caminho->parent_path(), falha);
        if (falha) return erro(texto_erro_sistema(falha.value()));
        return substituir_arquivo(*caminho, conteudo());
    }

    Status desativar() override {
        auto caminho = caminho_entrada();
        if (!caminho) return erro(caminho.erro());
        if (::unlink(caminho->c_str()) != 0) return erro(texto_erro_sistema(errno));
        return sucesso();
    }

private:
    Resultado<std::filesystem::path> caminho_entrada() const {
        auto base = pasta_xdg("XDG_CONFIG_HOME", ".config");
        if (!base) return erro("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
        return *base / "autostart" / (identificador_ + ".desktop");
    }

    std::string conteudo() const {
        g_autoptr(GKeyFile) entrada = g_key_file_new();
        g_key_file_set_string(entrada, GRUPO, G_KEY_FILE_DESKTOP_KEY_TYPE,
                              G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
        g_key_file_set_string(entrada, GRUPO, G_KEY_FILE_DESKTOP_KEY_NAME, nome_.c_str());
        // Once the program is removed, GLib's and systemd's autostart both skip an entry whose TryExec
        // file is gone, so logon does not try to start a missing program. A plain path: no Exec quoting.
        g_key_file_set_string(entrada, GRUPO, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, executavel_.c_str());
        // set_string adds the key file's own escaping (\\ for a backslash) over the Exec quoting.
        g_key_file_set_string(entrada, GRUPO, G_KEY_FILE_DESKTOP_KEY_EXEC,
                              citar_argumento_exec(executavel_).c_str());
        g_key_file_set_boolean(entrada, GRUPO, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
        g_key_file_set_boolean(entrada, GRUPO, CHAVE_GNOME, TRUE);
        gsize tamanho = 0;
        g_autofree gchar* texto = g_key_file_to_data(entrada, &tamanho, nullptr);
        return std::string(texto, tamanho);
    }

    std::string nome_;
    std::string identificador_;
    std::string executavel_;
};

}  // namespace

std::unique_ptr<Autostart> criar_autostart(const std::string& nome, const std::string& identificador,
                                           const std::string& executavel) {
    return std::make_unique<AutostartXdg>(nome, identificador, executavel);
}

std::string caminho_executavel() {
    std::error_code falha;
    auto caminho = std::filesystem::read_symlink("/proc/self/exe", falha);
    return falha ? std::string() : caminho.string();
}

}  // namespace zozoza::plataforma
