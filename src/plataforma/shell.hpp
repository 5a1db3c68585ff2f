// The web-view shell: event loop, the window with its web view, built-in pages and the bridge transport.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/resultado.hpp"
#include "plataforma/ativacao.hpp"
#include "plataforma/ponte.hpp"

namespace zozoza::plataforma {

// Logical (device-independent) pixels.
struct Tamanho {
    int largura = 0;
    int altura = 0;
};

struct ConfigJanela {
    std::string rotulo;
    std::string titulo;
    std::string url_inicial;
    Tamanho tamanho;  // inner size
    Tamanho minimo;   // minimum inner size
    bool maximizada = false;
    bool centralizada = true;
};

// A built-in page or image, ready to be served.
struct Ativo {
    std::string conteudo;
    std::string tipo_mime;
};

// Requests are carried out on the event-loop thread; failures of fire-and-forget requests are ignored
// by callers, so they report nothing.
struct Janela {
    virtual ~Janela() = default;
    virtual std::string rotulo() const = 0;
    virtual Status navegar(const std::string& url) = 0;
    virtual void mostrar() = 0;
    virtual void esconder() = 0;
    virtual void desminimizar() = 0;
    virtual void focar() = 0;
    // The activation a later start's launcher gave it, for the next `focar`: on Wayland a window may
    // take the focus only with a token that comes from the user's own action.
    virtual void preparar_ativacao(const Ativacao& ativacao) { (void)ativacao; }
    virtual void maximizar() = 0;
    virtual void desmaximizar() = 0;
    virtual void definir_minimo(Tamanho minimo) = 0;
    virtual void definir_tamanho(Tamanho tamanho) = 0;
    virtual void centralizar() = 0;
    // Address of the page shown now, in normalised form; nothing when it cannot be read.
    virtual std::optional<std::string> url_atual() = 0;
    // Evaluates `script` in the main frame of the page shown now; its result and errors are dropped.
    virtual void executar_script(const std::string& script) = 0;
    // Full screen as last asked for (the window manager applies it in its own time); an error when
    // it cannot be told.
    virtual Resultado<bool> em_tela_cheia() = 0;
    virtual void definir_tela_cheia(bool ligada) = 0;
    // Starts clearing every kind of browsing data the web view's profile holds (cookies, storage,
    // IndexedDB, caches). `ao_terminar` runs once on the event-loop thread when the clearing has
    // completed, with its error if it failed. An error return means nothing was started.
    virtual Status limpar_dados(std::function<void(Status)> ao_terminar) = 0;
};

struct OpcoesShell {
    // Serves a path of the built-in scheme ("/index.html"); nothing means 404.
    std::function<std::optional<Ativo>(const std::string& caminho)> servir_ativo;
    // Script the bridge injects at document start into every frame: defines window.zozoza.invocar.
    std::string script_ponte;
    TratadorChamada tratar_chamada;
    // The application icon as PNG files at several sizes: every window's default icon.
    std::vector<std::string> icones_png;
    // PEM file whose certificates are trusted for HTTPS besides the system's (development builds).
    std::optional<std::filesystem::path> certificados;
    // Runs on the event-loop thread when the web content process of window `rotulo` ended abnormally
    // (crash, memory limit, killed); the window then shows nothing until it is navigated again.
    std::function<void(const std::string& rotulo)> processo_web_terminou;
    // Development builds' test probe: dispatches a page event as the program would.
    std::function<void(const std::string& nome, const std::string& detalhe)> evento_teste;
};

struct Shell {
    virtual ~Shell() = default;
    virtual Status criar_janela(const ConfigJanela& config) = 0;
    // The window with this label, or nullptr when it does not exist (never created, or closed).
    virtual Janela* janela(const std::string& rotulo) = 0;
    // Runs `tarefa` on the event-loop thread; the only way other threads reach the window. Once the
    // loop has ended the task is refused: destroyed unrun, on the calling thread.
    virtual void postar(std::function<void()> tarefa) = 0;
    // Runs `tarefa` on the event-loop thread once `espera` has passed. Event-loop thread only.
    virtual void postar_apos(std::chrono::milliseconds espera, std::function<void()> tarefa) = 0;
    // Runs the event loop until the application exits; `ao_pedir_saida` decides each exit request
    // (return false to hold it). Returns the exit status.
    virtual int executar(std::function<bool(int codigo)> ao_pedir_saida) = 0;
    virtual void sair(int codigo) = 0;
};

// The platform's shell. Fails with a description when the platform cannot start (no display, say).
Resultado<std::unique_ptr<Shell>> criar_shell(OpcoesShell opcoes);

}  // namespace zozoza::plataforma
