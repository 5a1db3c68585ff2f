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
#include "base/uma_vez.hpp"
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
    // completed, with its error if it failed; at once, before this returns, with the reason when it
    // cannot start.
    virtual void limpar_dados(UmaVez<void(Status)> ao_terminar) = 0;
    // Reloads the page shown now through the web view, never through a script of the page, which a hung
    // page would not run.
    virtual void recarregar() = 0;
    // False while the page's web content process does not answer: the engine says so, or a check the
    // window sends it now and then has gone unanswered.
    virtual bool responde() = 0;
    // Ends the page's web content process at once; the window shows nothing until it is navigated again.
    // Nobody is told: the caller knows what it did.
    virtual void encerrar_processo() = 0;
    // Navigates to a blank page. `ao_sair` runs once on the event-loop thread: when that page has
    // committed (no script or frame of the page before runs any more), or with an error when the
    // navigation failed, was replaced by another one, or the process was ended. From the call until the next
    // navigation asked for (or a failure), the profile takes no cookie: one of the page left behind still
    // on its way would otherwise land after a clearing and outlive it.
    virtual void sair_da_pagina(UmaVez<void(Status)> ao_sair) = 0;
};

// Why the shell reports that a page does not answer.
enum class SemResposta {
    pedido,     // it did not take a navigation or reload the program asked for
    prolongado  // it has not answered for OpcoesShell::limite_sem_resposta
};

// Keys the window handles before the page sees them.
enum class Atalho { tela_cheia };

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
    // Runs on the event-loop thread when a main-frame load of window `rotulo` failed (refused, name not
    // found, reset, TLS, timed out) or has not committed within `limite_confirmacao`. A load cancelled by
    // another navigation or turned into a download is no failure. When this is set the engine's error
    // page is never shown: the window keeps what it showed until it is navigated.
    std::function<void(const std::string& rotulo, const std::string& url)> carga_falhou;
    std::chrono::milliseconds limite_confirmacao{30000};
    // Whether an address is the PDV web's. A main-frame answer of it that shows no usable page (a 5xx, a
    // 204, an empty body, an attachment, a type other than HTML) is not shown and goes to `carga_falhou`,
    // as does the page leaving for about:blank by itself.
    std::function<bool(const std::string& url)> do_pdv;
    // Runs on the event-loop thread when the page's web content process of window `rotulo` does not
    // answer (see SemResposta); at most once for each time it stops answering.
    std::function<void(const std::string& rotulo, SemResposta motivo)> pagina_sem_resposta;
    std::chrono::milliseconds limite_sem_resposta{30000};
    // A page of window `rotulo` tried to navigate to an address of a scheme the engine does not show
    // (mailto:, tel:, smb:, ...); `gesto` when a user gesture started it, `origem` the origin of the frame
    // the last user gesture reached ("" when no frame reported one since the gesture began). The page stays
    // where it was and nothing is opened unless this opens it.
    std::function<void(const std::string& rotulo, const std::string& url, bool gesto,
                       const std::string& origem)>
        endereco_externo;
    // A shortcut key pressed in window `rotulo`; the page does not see it.
    std::function<void(const std::string& rotulo, Atalho atalho)> atalho;
    // Development builds' test probe: dispatches a page event as the program would.
    std::function<void(const std::string& nome, const std::string& detalhe)> evento_teste;
};

struct Shell {
    virtual ~Shell() = default;
    virtual Status criar_janela(const ConfigJanela& config) = 0;
    // The window with this label, or nullptr when it does not exist (never created, or closed).
    virtual Janela* janela(const std::string& rotulo) = 0;
    // Runs `tarefa` on the event-loop thread; the only way other threads reach the window. Once the
    // loop has ended the task is refused: destroyed unrun, on the calling thread. A task may own
    // move-only state; it is destroyed on the loop thread once run.
    virtual void postar(UmaVez<void()> tarefa) = 0;
    // Runs `tarefa` on the event-loop thread once `espera` has passed. Event-loop thread only.
    virtual void postar_apos(std::chrono::milliseconds espera, UmaVez<void()> tarefa) = 0;
    // Runs the event loop until the application exits; `ao_pedir_saida` decides each exit request
    // (return false to hold it). Returns the exit status.
    virtual int executar(std::function<bool(int codigo)> ao_pedir_saida) = 0;
    virtual void sair(int codigo) = 0;
};

// The platform's shell. Fails with a description when the platform cannot start (no display, say).
Resultado<std::unique_ptr<Shell>> criar_shell(OpcoesShell opcoes);

}  // namespace zozoza::plataforma
