// The XDG autostart facility for real, in a temporary $XDG_CONFIG_HOME.
#include <glib.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "apoio_portavel.hpp"
#include "plataforma/autostart.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

constexpr const char* IDENTIFICADOR = "com.zozoza.pdv.teste";
constexpr const char* EXECUTAVEL = "/opt/zozoza/zozoza-pdv";

class AutostartXdg : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", (raiz_ / "config").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    fs::path entrada() const {
        return raiz_ / "config/autostart" / (std::string(IDENTIFICADOR) + ".desktop");
    }

    void acrescentar(const std::string& linha) const {
        std::ofstream(entrada(), std::ios::app) << linha << "\n";
    }

    void escrever(const std::string& texto) const {
        fs::create_directories(entrada().parent_path());
        std::ofstream(entrada()) << texto;
    }

    static std::unique_ptr<Autostart> facilidade(const std::string& executavel = EXECUTAVEL) {
        return criar_autostart("Zozoza PDV", IDENTIFICADOR, executavel);
    }

    const teste::PastaTemporaria temporaria_{"zozoza-autostart"};
    const fs::path raiz_ = temporaria_.caminho;
};

// desktop-file-validate's verdict: its output, empty when the entry passes without remarks.
std::string validar(const fs::path& arquivo) {
    const gchar* argv[] = {"desktop-file-validate", arquivo.c_str(), nullptr};
    g_autofree gchar* saida = nullptr;
    g_autofree gchar* erros = nullptr;
    gint estado = 0;
    g_autoptr(GError) falha = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      &saida, &erros, &estado, &falha)) {
        return std::string("could not run desktop-file-validate: ") + falha->message;
    }
    std::string texto = std::string(saida ? saida : "") + (erros ? erros : "");
    if (!g_spawn_check_wait_status(estado, nullptr) && texto.empty()) texto = "failed without output";
    return texto;
}

// The Exec key read back as the desktop does: the key file's unescaping, then the Exec unquoting
// (shell-like double quotes), then %% as a literal %.
std::vector<std::string> ler_exec(const fs::path& arquivo) {
    g_autoptr(GKeyFile) chaves = g_key_file_new();
    if (!g_key_file_load_from_file(chaves, arquivo.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    g_autofree gchar* exec = g_key_file_get_string(chaves, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (!exec || !g_shell_parse_argv(exec, nullptr, &argv, nullptr)) return {};
    std::vector<std::string> argumentos;
    for (gchar** a = argv; *a; ++a) {
        std::string arg = *a;
        for (auto pos = arg.find("%%"); pos != std::string::npos; pos = arg.find("%%", pos + 1))
            arg.erase(pos, 1);
        argumentos.push_back(arg);
    }
    g_strfreev(argv);
    return argumentos;
}

// The TryExec key as the desktop reads it: a plain path, only the key file's own unescaping.
std::string ler_try_exec(const fs::path& arquivo) {
    g_autoptr(GKeyFile) chaves = g_key_file_new();
    if (!g_key_file_load_from_file(chaves, arquivo.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    g_autofree gchar* valor = g_key_file_get_string(chaves, "Desktop Entry", "TryExec", nullptr);
    return valor ? valor : "";
}

// Whether GLib's desktop (GDesktopAppInfo, which GNOME's session reads autostart entries with) takes the
// entry as a program it may start. Asked in a process of its own: GLib's worker threads stay out of this one.
bool glib_aceita(const fs::path& entrada) {
    const std::string script =
        "import sys\nfrom gi.repository import Gio\n"
        "try:\n    info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
        "except TypeError:\n    info = None\n"  // PyGObject's way of saying the constructor gave NULL
        "sys.exit(0 if info is not None else 3)\n";
    // Debian's own Python, the one python3-gi belongs to (another python3 may come first on PATH).
    const gchar* argv[] = {"/usr/bin/python3", "-c", script.c_str(), entrada.c_str(), nullptr};
    g_autoptr(GError) falha = nullptr;
    gint estado = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                      nullptr, &estado, &falha)) {
        ADD_FAILURE() << "could not run /usr/bin/python3: " << falha->message;
        return false;
    }
    if (!WIFEXITED(estado) || (WEXITSTATUS(estado) != 0 && WEXITSTATUS(estado) != 3))
        ADD_FAILURE() << "the GLib check failed, status " << estado;
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// The units systemd's autostart generator makes from the entries under $XDG_CONFIG_HOME/autostart
// (and none from the system's folders): the names of the files it wrote.
std::vector<std::string> unidades_systemd(const fs::path& raiz) {
    const fs::path saida = raiz / "unidades";
    fs::remove_all(saida);
    for (const char* pasta : {"normal", "cedo", "tarde"}) fs::create_directories(saida / pasta);
    fs::create_directories(raiz / "sistema");
    const std::string config_dirs = "XDG_CONFIG_DIRS=" + (raiz / "sistema").string();
    const std::string config_home = "XDG_CONFIG_HOME=" + (raiz / "config").string();
    const std::string normal = (saida / "normal").string(), cedo = (saida / "cedo").string(),
                      tarde = (saida / "tarde").string();
    const gchar* argv[] = {"/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator",
                           normal.c_str(), cedo.c_str(), tarde.c_str(), nullptr};
    const gchar* envp[] = {config_home.c_str(), config_dirs.c_str(), "SYSTEMD_LOG_LEVEL=err", nullptr};
    g_autoptr(GError) falha = nullptr;
    gint estado = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp), G_SPAWN_DEFAULT, nullptr,
                      nullptr, nullptr, nullptr, &estado, &falha)) {
        ADD_FAILURE() << "could not run systemd's autostart generator: " << falha->message;
        return {};
    }
    std::vector<std::string> nomes;
    for (const auto& item : fs::recursive_directory_iterator(saida))
        if (item.path().extension() == ".service") nomes.push_back(item.path().filename().string());
    return nomes;
}

TEST_F(AutostartXdg, NuncaRegistradoEhDesligado) {
    auto estado = facilidade()->ativado();
    ASSERT_TRUE(estado.ok()) << estado.erro();
    EXPECT_FALSE(*estado);
}

TEST_F(AutostartXdg, AtivarEscreveEntradaValidaEAtivarDeNovoFunciona) {
    auto autostart = facilidade();
    for (int vez = 0; vez < 2; ++vez) {
        auto ativou = autostart->ativar();
        ASSERT_TRUE(ativou.ok()) << ativou.erro();
        auto estado = autostart->ativado();
        ASSERT_TRUE(estado.ok()) << estado.erro();
        EXPECT_TRUE(*estado);
    }
    EXPECT_EQ(validar(entrada()), "");
    EXPECT_EQ(ler_exec(entrada()), std::vector<std::string>{EXECUTAVEL});
    // Written through a temporary file: nothing but the entry is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(entrada().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AutostartXdg, DesligadoPeloUsuarioAteAtivarDeNovo) {
    struct Caso {
        const char* linha;
        bool ligado;
    };
    const Caso casos[] = {
        {"Hidden=true", false},
        {"X-GNOME-Autostart-enabled=false", false},
        {"Hidden=false", true},
        {"Hidden=talvez", true},  // not a boolean: as if absent
    };
    auto autostart = facilidade();
    for (const auto& caso : casos) {
        ASSERT_TRUE(autostart->ativar().ok());
        acrescentar(caso.linha);
        auto estado = autostart->ativado();
        ASSERT_TRUE(estado.ok()) << caso.linha << ": " << estado.erro();
        EXPECT_EQ(*estado, caso.ligado) << caso.linha;
        ASSERT_TRUE(autostart->ativar().ok());
        EXPECT_TRUE(*autostart->ativado()) << "ativar must clear " << caso.linha;
    }
}

TEST_F(AutostartXdg, DesativarApagaEFalhaQuandoNaoHaEntrada) {
    auto autostart = facilidade();
    ASSERT_TRUE(autostart->ativar().ok());
    ASSERT_TRUE(autostart->desativar().ok());
    EXPECT_FALSE(fs::exists(entrada()));
    EXPECT_FALSE(*autostart->ativado());
    auto de_novo = autostart->desativar();
    ASSERT_FALSE(de_novo.ok());
    EXPECT_EQ(de_novo.erro(), "No such file or directory (os error 2)");
}

TEST_F(AutostartXdg, CaminhoDoExecutavelSobreviveACitacao) {
    const std::string caminhos[] = {
        "/opt/zozoza pdv/bin/zozoza-pdv", "/opt/$HOME/zozoza-pdv",     "/opt/a\"b`c/zozoza-pdv",
        "/opt/ação/zozoza-pdv",           "/opt/x;y&z|(w)/zozoza-pdv", "/opt/~eu/'#*?/zozoza-pdv",
    };
    for (const auto& caminho : caminhos) {
        ASSERT_TRUE(facilidade(caminho)->ativar().ok()) << caminho;
        EXPECT_EQ(ler_exec(entrada()), std::vector<std::string>{caminho});
        EXPECT_EQ(ler_try_exec(entrada()), caminho);
        EXPECT_EQ(validar(entrada()), "") << caminho;
    }
}

// After `apt remove`, the entry stays in the user's folder: GLib (which GNOME's session uses to read
// autostart entries) and systemd's autostart generator both pass over it once its TryExec file is gone.
TEST_F(AutostartXdg, EntradaDeProgramaRemovidoNaoEhIniciada) {
    const fs::path programa = raiz_ / "opt zozoza/zozoza-pdv";
    fs::create_directories(programa.parent_path());
    std::ofstream(programa) << "#!/bin/sh\n";
    fs::permissions(programa, fs::perms(0755));
    ASSERT_TRUE(facilidade(programa.string())->ativar().ok());
    EXPECT_EQ(ler_try_exec(entrada()), programa.string());

    EXPECT_TRUE(glib_aceita(entrada())) << "GLib skipped the entry of an installed program";
    const auto com_programa = unidades_systemd(raiz_);
    ASSERT_EQ(com_programa.size(), 2u) << "the unit and its link in the autostart target";
    EXPECT_EQ(com_programa[0], "app-" + std::string(IDENTIFICADOR) + "@autostart.service");

    fs::remove(programa);
    EXPECT_FALSE(glib_aceita(entrada())) << "GLib would start a program that is gone";
    EXPECT_EQ(unidades_systemd(raiz_), std::vector<std::string>{}) << "systemd would start a program that is gone";
    // The facility itself still reports the entry: it is the user's switch, not a check of the program.
    EXPECT_TRUE(*facilidade(programa.string())->ativado());
}

// GLib and systemd's autostart generator would each read these Exec lines their own way, or not at all:
// an entry that logon would never run must not be written and reported as on.
TEST_F(AutostartXdg, CaminhoQueOLogonNaoIniciariaEhRecusado) {
    const std::pair<std::string, const char*> casos[] = {
        {"/opt/100%/zozoza-pdv", "contains a percent sign"},
        {"/opt/a\\b/zozoza-pdv", "contains a backslash"},
        {"/opt/\xff\xfe/zozoza-pdv", "is not valid UTF-8"},
        {"/opt/a\nb/zozoza-pdv", "contains a control character"},
        {"zozoza-pdv", "is not absolute"},
        {"", "is not absolute"},
    };
    for (const auto& [caminho, motivo] : casos) {
        auto ativou = facilidade(caminho)->ativar();
        ASSERT_FALSE(ativou.ok()) << caminho;
        EXPECT_EQ(ativou.erro(), "cannot start at logon a program whose path " + std::string(motivo) + ": " +
                                     caminho);
        EXPECT_FALSE(fs::exists(entrada())) << caminho;
        EXPECT_EQ(facilidade(caminho)->ativado().valor(), false);
    }
}

TEST_F(AutostartXdg, EntradaIlegivelOuInvalidaEhErro) {
    const std::pair<const char*, std::string> casos[] = {
        {"not a key file", "isto não é\n"},
        {"no group", "Type=Application\nExec=/x\n"},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Z\n"},
        {"no Type", "[Desktop Entry]\nExec=/x\nName=Z\n"},
    };
    for (const auto& [nome, texto] : casos) {
        escrever(texto);
        auto estado = facilidade()->ativado();
        EXPECT_FALSE(estado.ok()) << nome;
    }
    fs::remove(entrada());
    fs::create_directory(entrada());
    auto estado = facilidade()->ativado();
    ASSERT_FALSE(estado.ok());
    EXPECT_EQ(estado.erro(), "Is a directory (os error 21)");
}

TEST_F(AutostartXdg, PastaQueNaoSePodeCriarFalhaComTexto) {
    // A file where the configuration folder should be stops even root.
    std::ofstream(raiz_ / "arquivo") << "x";
    ::setenv("XDG_CONFIG_HOME", (raiz_ / "arquivo").c_str(), 1);
    auto ativou = facilidade()->ativar();
    ASSERT_FALSE(ativou.ok());
    EXPECT_EQ(ativou.erro(), "Not a directory (os error 20)");
}

// Root (how CI runs) writes into any folder: for as long as it lives, this takes the rights that let it
// from the process's effective set, and gives them back. An unprivileged process has none to take.
class SemContornarPermissoes {
public:
    SemContornarPermissoes() {
        if (::syscall(SYS_capget, &cabecalho_, antes_) != 0) return;
        __user_cap_data_struct sem[2] = {antes_[0], antes_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            sem[cap / 32].effective &= ~(1u << (cap % 32));
        lido_ = ::syscall(SYS_capset, &cabecalho_, sem) == 0;
    }
    ~SemContornarPermissoes() {
        if (lido_) ::syscall(SYS_capset, &cabecalho_, antes_);
    }
    bool ok() const { return lido_; }

private:
    __user_cap_header_struct cabecalho_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct antes_[2]{};
    bool lido_ = false;
};

// The folder of the entry cannot take it: the system's own text, and nothing left behind.
TEST_F(AutostartXdg, PastaQueNaoAceitaAEntradaFalhaComTexto) {
    const auto pasta = entrada().parent_path();
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        const char* texto;
    };
    const Caso casos[] = {
        {"a file where the folder goes", [&] { std::ofstream(pasta) << "not a folder"; },
         "Not a directory (os error 20)"},
        {"a folder without write permission",
         [&] {
             fs::create_directories(pasta);
             fs::permissions(pasta, fs::perms::owner_read | fs::perms::owner_exec);
         },
         "Permission denied (os error 13)"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        fs::create_directories(pasta.parent_path());
        caso.preparar();
        auto ativou = [&] {
            SemContornarPermissoes sem;
            EXPECT_TRUE(sem.ok()) << std::strerror(errno);
            return facilidade()->ativar();
        }();
        ASSERT_FALSE(ativou.ok());
        EXPECT_EQ(ativou.erro(), caso.texto);
        if (fs::is_directory(pasta)) {
            fs::permissions(pasta, fs::perms::owner_all);
            EXPECT_TRUE(fs::is_empty(pasta)) << "a temporary file was left";
        }
        fs::remove_all(pasta);
    }
}

TEST_F(AutostartXdg, SemXdgConfigHomeUsaConfigDoHome) {
    const char* home_antes = std::getenv("HOME");
    const std::optional<std::string> home_original =
        home_antes ? std::optional<std::string>(home_antes) : std::nullopt;
    ::setenv("HOME", raiz_.c_str(), 1);
    for (const char* valor : {static_cast<const char*>(nullptr), "relativo/config"}) {
        if (valor) {
            ::setenv("XDG_CONFIG_HOME", valor, 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        auto ativou = facilidade()->ativar();
        EXPECT_TRUE(ativou.ok()) << ativou.erro();
        const auto esperado = raiz_ / ".config/autostart" / (std::string(IDENTIFICADOR) + ".desktop");
        EXPECT_TRUE(fs::exists(esperado)) << (valor ? valor : "unset");
        fs::remove(esperado);
    }
    if (home_original) {
        ::setenv("HOME", home_original->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST(CaminhoExecutavel, EhOProprioProcesso) {
    const auto caminho = fs::path(caminho_executavel());
    EXPECT_TRUE(caminho.is_absolute());
    EXPECT_TRUE(fs::equivalent(caminho, "/proc/self/exe"));
}

}  // namespace
}  // namespace zozoza::plataforma
