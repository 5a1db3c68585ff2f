// Pieces of the GTK + WebKitGTK shell that its source files share; not part of the seam.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/fraco.hpp"
#include "base/geracao.hpp"
#include "plataforma/shell.hpp"

namespace zozoza::plataforma::gtk {

struct DesrefObjeto {
    void operator()(gpointer objeto) const {
        if (objeto) g_object_unref(objeto);
    }
};
template <class T>
using Ref = std::unique_ptr<T, DesrefObjeto>;

// Windows and web views belong to the event-loop thread. Development builds stop the program at once,
// naming `onde`, when another thread calls in; release builds check nothing.
#ifdef ZOZOZA_TESTES
void exigir_thread_do_laco(const char* onde);
#else
inline void exigir_thread_do_laco(const char*) {}
#endif

// The schemes of the built-in pages and of the command bridge.
inline constexpr const char* ESQUEMA_PAGINAS = "zozoza";
inline constexpr const char* ESQUEMA_PONTE = "zozoza-ponte";

// What a window tells the shell's owner, with the window's label already bound; each may be empty.
struct AvisosJanela {
    std::function<void()> processo_terminou;
    std::function<void(const std::string& url)> carga_falhou;
    std::chrono::milliseconds limite_confirmacao{30000};
    std::function<void(SemResposta)> sem_resposta;
    std::chrono::milliseconds limite_sem_resposta{30000};
    std::function<void(const std::string& url, bool gesto, const std::string& origem)> endereco_externo;
    std::function<void(Atalho)> atalho;
    // Whether an address belongs to the PDV web: its useless main-frame answers count as failed loads.
    std::function<bool(const std::string& url)> do_pdv;
};

// One window `rotulo` with its web view filling it. GTK owns the widget; this object lives while it does.
class JanelaGtk final : public Janela {
public:
    // Builds, shows and starts loading the window; `ao_destruir` runs once GTK has destroyed it.
    JanelaGtk(const ConfigJanela& config, WebKitWebContext* contexto, WebKitUserContentManager* conteudo,
              std::function<void(JanelaGtk*)> ao_destruir);
    ~JanelaGtk() override;
    JanelaGtk(const JanelaGtk&) = delete;
    JanelaGtk& operator=(const JanelaGtk&) = delete;

    WebKitWebView* vista() const { return vista_; }

    std::string rotulo() const override { return rotulo_; }
    Status navegar(const std::string& url) override;
    void mostrar() override;
    void esconder() override;
    void desminimizar() override;
    void focar() override;
    void preparar_ativacao(const Ativacao& ativacao) override;
    void maximizar() override;
    void desmaximizar() override;
    void definir_minimo(Tamanho minimo) override;
    void definir_tamanho(Tamanho tamanho) override;
    void centralizar() override;
    std::optional<std::string> url_atual() override;
    void executar_script(const std::string& script) override;
    Resultado<bool> em_tela_cheia() override;
    void definir_tela_cheia(bool ligada) override;
    void limpar_dados(UmaVez<void(Status)> ao_terminar) override;
    void recarregar() override;
    bool responde() override;
    void encerrar_processo() override;
    void sair_da_pagina(UmaVez<void(Status)> ao_sair) override;

    // Before the first load: what the window reports from then on.
    void definir_avisos(AvisosJanela avisos);

private:
    using Instante = std::chrono::steady_clock::time_point;

    static void ao_destruir_janela(GtkWidget*, gpointer dados);
    static gboolean ao_configurar(GtkWidget*, GdkEventConfigure* evento, gpointer dados);
    static gboolean ao_mudar_estado(GtkWidget*, GdkEventWindowState* evento, gpointer dados);
    static gboolean ao_decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo,
                               gpointer dados);
    static void ao_terminar_processo_web(WebKitWebView*, WebKitWebProcessTerminationReason motivo,
                                         gpointer dados);
    static gboolean ao_apertar_tecla(GtkWidget*, GdkEventKey* evento, gpointer dados);
    void mover_para_centro();
    bool em_wayland() const;
    void presentar_wayland(const Ativacao& ativacao);
    void presentar_x11(const Ativacao& ativacao);

    // Loads (carga_gtk.cpp): failures, the commit time limit and leaving a page.
    void ligar_carga();
    static void ao_mudar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer dados);
    static gboolean ao_falhar_carga(WebKitWebView*, WebKitLoadEvent, gchar* url, GError* falha,
                                    gpointer dados);
    void vigiar_confirmacao(const std::string& url);
    void terminar_saida(Status estado);

    // Whether the page answers (resposta_gtk.cpp): the engine's flag and a periodic check.
    void ligar_resposta();
    void reiniciar_pulso();  // the periodic check, at the step its limit asks for
    void recusar_cookies();
    void aceitar_cookies();
    void definir_cookies(WebKitCookieAcceptPolicy politica);
    static void ao_mudar_resposta(GObject*, GParamSpec*, gpointer dados);
    static gboolean ao_pulsar(gpointer dados);
    void pulsar();
    void recomecar_resposta();
    void relatar_sem_resposta(SemResposta motivo);

    // What the window refuses of its pages (guarda_gtk.cpp; dialogs in dialogos_gtk.cpp).
    void ligar_guarda();
    static gboolean ao_abrir_dialogo(WebKitWebView*, WebKitScriptDialog*, gpointer dados);
    static gboolean ao_imprimir(WebKitWebView*, WebKitPrintOperation* operacao, gpointer dados);
    bool decidir_resposta(WebKitPolicyDecision* decisao);
    void conferir_corpo_vazio();
    void vigiar_pagina_vazia(const char* uri);
    void relatar_carga_falhou(const std::string& url);

    std::string rotulo_;
    GtkWindow* janela_ = nullptr;     // null once GTK destroyed it
    WebKitWebView* vista_ = nullptr;  // child of janela_
    std::function<void(JanelaGtk*)> ao_destruir_;
    AvisosJanela avisos_;
    // The last inner size asked for until the window manager applies it: window managers carry out
    // resizes, unmaximising and moves in their own time, and centring must use the size to come.
    std::optional<Tamanho> tamanho_pedido_;
    bool centrar_ao_restaurar_ = false;
    bool tela_cheia_ = false;                // as the last window-state event reported it
    std::optional<bool> tela_cheia_pedida_;  // asked for and not yet reported

    // Loads.
    Geracao geracao_carga_;         // a commit timer of an earlier load finds its mark stale
    bool pedido_pendente_ = false;  // a navigation or reload the program asked for has not started yet
    UmaVez<void(Status)> ao_sair_;  // sair_da_pagina waiting for its blank page

    // Answers.
    bool cookies_recusados_ = false;         // between a request to leave the page and the next navigation
    guint pulso_ = 0;                        // the periodic check's GLib source
    Geracao geracao_pulso_;                  // an answer to an earlier check finds its mark stale
    std::optional<Instante> pulso_enviado_;  // a check sent and not answered
    std::optional<Instante> sem_resposta_desde_;
    bool sem_resposta_relatada_ = false;
    std::function<void()> processo_terminou_;
    Ativacao ativacao_;  // from a later start, for the next focar

    // Guards.
    // Checks sent when a dialog or Print window opened, until one sent later is answered: an answer to an
    // earlier one may arrive after the dialog opened, since the engine handles the dialog's message first.
    std::optional<unsigned> modal_desde_;
    unsigned pulsos_enviados_ = 0;
    bool imprimindo_ = false;  // a Print window is open
    // The PDV web's main-frame answer came without a length (chunked, or up to the connection's end): only
    // the finished load tells whether it was empty.
    bool corpo_a_conferir_ = false;

    // Tasks posted for later and the engine's answers hold a weak handle: the window may be gone when
    // they run. Last, so it empties them first.
    FonteFracos<JanelaGtk> vivo_{*this};
};

// A call with a huge address (64 KiB) is stopped in the page's own process by a content rule, so a frame
// flooding huge names never costs the event loop their copies.
void filtrar_ponte(WebKitUserContentManager* conteudo);

// Every frame's alert, confirm and prompt carry the frame's origin to the window's dialog (dialogos_gtk.cpp).
void marcar_dialogos(WebKitUserContentManager* conteudo);

// Every frame reports, from a script world of its own, its origin when a user gesture reaches it
// (gestos_gtk.cpp); each view's own input and each new page clear the last report, so a frame that reports
// nothing is charged as no other.
void contar_gestos(WebKitUserContentManager* conteudo);
void vigiar_gestos(WebKitWebView* vista);
// The program's own script is about to run (the engine counts it as a gesture): what it opens is charged as
// no frame's, never to the one the operator last clicked (run between a click's report and its link, it moves
// that link to the same count, never to another frame's).
void gesto_do_programa(WebKitWebView* vista);
// The origin of the frame the current gesture reached; "" when none reported it.
std::string origem_do_gesto(WebKitWebView* vista);

// Every download is cancelled before a byte is written, with a log line.
void recusar_downloads(WebKitWebContext* contexto);
// Why a main-frame answer shows no usable page (a 5xx, 204, attachment, empty body, not HTML); nothing
// when it is a page.
std::optional<std::string> resposta_sem_pagina(WebKitURIResponse* resposta);
// A back/forward navigation into the built-in pages, which only the program opens.
bool volta_as_paginas(WebKitNavigationAction* acao);
// A failed main-frame load that says nothing about the network: the bridge's scheme, an unknown scheme,
// an address that cannot be shown.
bool falha_sem_rede(const char* url, const GError* falha);

// Parses an address the way navigation needs it; the parse error's text when it is not one.
Status validar_url(const std::string& url);

// The web context: persistent browsing data in the user's data and cache folders, the two schemes
// declared secure and CORS-enabled, and the extra trusted certificates when there are any.
// The cookies a page may set: the engine's default, written once, since clearing the browsing data
// refuses every cookie for as long as it runs and then puts this back.
inline constexpr WebKitCookieAcceptPolicy POLITICA_COOKIES = WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY;

// The certificates a development build trusts, given to the engine again; each navigation the program asks
// for does it first. The engine keeps them in its network process only: one that ends (on a crowded machine)
// and is started again has forgotten them, and every load of the PDV web, the start page's probes among
// them, would fail as untrusted from then on. Nothing to give in a release build.
void confiar_de_novo(WebKitWebContext* contexto);

Resultado<Ref<WebKitWebContext>> criar_contexto_web(const std::optional<std::filesystem::path>& certificados);

// What the scheme handlers need from the shell.
struct Esquemas {
    std::function<std::optional<Ativo>(const std::string& caminho)> servir_ativo;
    TratadorChamada tratar_chamada;
    std::function<std::string(WebKitWebView*)> rotulo_de;  // "" for a view that is no window's
};

// Installs the handlers of zozoza:// (built-in pages) and zozoza-ponte:// (bridge calls).
void registrar_esquemas(WebKitWebContext* contexto, Esquemas esquemas);

// Before gtk_init: leaves GTK's accessibility bridge out when no accessibility bus can be reached.
void dispensar_acessibilidade_sem_barramento();

#ifdef ZOZOZA_TESTES
// The development builds' probe: lets end-to-end tests run script in the page of window `main`.
struct SondaTeste {
    virtual ~SondaTeste() = default;
};
using EventoTeste = std::function<void(const std::string& nome, const std::string& detalhe)>;
// Nothing to start when ZOZOZA_SONDA_TESTE is unset; an error when its socket cannot be opened.
Resultado<std::unique_ptr<SondaTeste>> iniciar_sonda_teste(std::function<WebKitWebView*()> vista_principal,
                                                           EventoTeste evento);
#endif

}  // namespace zozoza::plataforma::gtk
