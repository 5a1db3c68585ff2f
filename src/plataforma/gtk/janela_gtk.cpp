// A GTK window hosting one WebKit web view: sizes, state, focus, centring and navigation.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro, which would rename the seam's Status type
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/avisos.hpp"
#include "plataforma/ambiente.hpp"
#include "plataforma/gtk/laco_glib.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

bool um_de(std::string_view esquema, std::initializer_list<std::string_view> lista) {
    for (auto e : lista) {
        if (g_ascii_strcasecmp(std::string(e).c_str(), std::string(esquema).c_str()) == 0) return true;
    }
    return false;
}

// Schemes the engine shows itself.
bool esquema_exibivel(std::string_view esquema) {
    return um_de(esquema, {"http", "https", "file", "data", "blob", "about", ESQUEMA_PAGINAS, ESQUEMA_PONTE});
}

}  // namespace

namespace {

// Software rendering only: no DRM render node to draw with, or software GL forced. Then the engine's
// compositing runs on the CPU (llvmpipe) and redraws the whole window for every frame, where painting only
// what changed costs a fraction of it; an animation on the start page alone kept a core busy.
bool sem_gpu() {
    const auto software = variavel_ambiente("LIBGL_ALWAYS_SOFTWARE");
    if (software && !software->empty() && *software != "0") return true;
    g_autoptr(GDir) dispositivos = g_dir_open("/dev/dri", 0, nullptr);
    for (const char* nome = dispositivos ? g_dir_read_name(dispositivos) : nullptr; nome;
         nome = g_dir_read_name(dispositivos)) {
        if (g_str_has_prefix(nome, "renderD")) return false;
    }
    return true;
}

}  // namespace

Status validar_url(const std::string& url) {
    g_autoptr(GError) falha = nullptr;
    g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &falha);
    if (!uri) return erro(falha->message);
    return sucesso();
}

JanelaGtk::JanelaGtk(const ConfigJanela& config, WebKitWebContext* contexto,
                     WebKitUserContentManager* conteudo, std::function<void(JanelaGtk*)> ao_destruir)
    : rotulo_(config.rotulo), ao_destruir_(std::move(ao_destruir)) {
    exigir_thread_do_laco(__func__);
    janela_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(janela_, config.titulo.c_str());
    gtk_window_set_default_size(janela_, config.tamanho.largura, config.tamanho.altura);
    definir_minimo(config.minimo);
    if (config.centralizada && !em_wayland()) gtk_window_set_position(janela_, GTK_WIN_POS_CENTER);
    vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto,
                                          "user-content-manager", conteudo, nullptr));
    if (sem_gpu()) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(vista_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(janela_), GTK_WIDGET(vista_));
    g_signal_connect(janela_, "destroy", G_CALLBACK(ao_destruir_janela), this);
    g_signal_connect(janela_, "configure-event", G_CALLBACK(ao_configurar), this);
    g_signal_connect(janela_, "window-state-event", G_CALLBACK(ao_mudar_estado), this);
    g_signal_connect(vista_, "decide-policy", G_CALLBACK(ao_decidir), this);
    g_signal_connect(vista_, "web-process-terminated", G_CALLBACK(ao_terminar_processo_web), this);
    // Before the web view's own handling: the page cannot keep these keys from the window.
    g_signal_connect(janela_, "key-press-event", G_CALLBACK(ao_apertar_tecla), this);
    vigiar_gestos(vista_);
    ligar_carga();
    ligar_resposta();
    ligar_guarda();
    if (config.maximizada) gtk_window_maximize(janela_);
    webkit_web_view_load_uri(vista_, config.url_inicial.c_str());
    gtk_widget_show_all(GTK_WIDGET(janela_));
}

JanelaGtk::~JanelaGtk() {
    if (pulso_) g_source_remove(pulso_);
    if (!janela_) return;
    g_signal_handlers_disconnect_by_data(janela_, this);
    gtk_widget_destroy(GTK_WIDGET(janela_));
}

void JanelaGtk::ao_destruir_janela(GtkWidget*, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    janela->janela_ = nullptr;
    janela->vista_ = nullptr;
    if (janela->pulso_) g_source_remove(std::exchange(janela->pulso_, 0));
    janela->terminar_saida(erro("the window is gone"));
    janela->ao_destruir_(janela);  // may delete `janela`
}

gboolean JanelaGtk::ao_configurar(GtkWidget*, GdkEventConfigure* evento, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    auto& pedido = janela->tamanho_pedido_;
    if (pedido && pedido->largura == evento->width && pedido->altura == evento->height) pedido.reset();
    return FALSE;
}

gboolean JanelaGtk::ao_mudar_estado(GtkWidget*, GdkEventWindowState* evento, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    if (evento->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        janela->tela_cheia_ = evento->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        if (janela->tela_cheia_pedida_ == janela->tela_cheia_) janela->tela_cheia_pedida_.reset();
    }
    const bool restaurada = (evento->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
                            !(evento->new_window_state & GDK_WINDOW_STATE_MAXIMIZED);
    if (restaurada && janela->centrar_ao_restaurar_) {
        janela->centrar_ao_restaurar_ = false;
        // The window manager brings back the size from before maximising: ask again for ours.
        if (auto t = janela->tamanho_pedido_) gtk_window_resize(janela->janela_, t->largura, t->altura);
        janela->mover_para_centro();
    }
    return FALSE;
}

Status JanelaGtk::navegar(const std::string& url) {
    exigir_thread_do_laco(__func__);
    if (auto valida = validar_url(url); !valida) return valida;
    aceitar_cookies();
    confiar_de_novo(webkit_web_view_get_context(vista_));
    pedido_pendente_ = true;
    vigiar_confirmacao(url);
    webkit_web_view_load_uri(vista_, url.c_str());
    return sucesso();
}

void JanelaGtk::recarregar() {
    exigir_thread_do_laco(__func__);
    const char* uri = webkit_web_view_get_uri(vista_);
    aceitar_cookies();
    confiar_de_novo(webkit_web_view_get_context(vista_));
    pedido_pendente_ = true;
    vigiar_confirmacao(uri ? uri : "");
    webkit_web_view_reload(vista_);
}

void JanelaGtk::definir_avisos(AvisosJanela avisos) {
    avisos_ = std::move(avisos);
    if (vista_) reiniciar_pulso();
}

gboolean JanelaGtk::ao_apertar_tecla(GtkWidget*, GdkEventKey* evento, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    const auto modificadores = evento->state & gtk_accelerator_get_default_mod_mask();
    if (evento->keyval != GDK_KEY_F11 || modificadores || !janela->avisos_.atalho) return FALSE;
    sem_excecoes("the full-screen key", [&] { janela->avisos_.atalho(Atalho::tela_cheia); });
    return TRUE;
}

void JanelaGtk::mostrar() {
    exigir_thread_do_laco(__func__);
    gtk_widget_show(GTK_WIDGET(janela_));
}

void JanelaGtk::esconder() {
    exigir_thread_do_laco(__func__);
    gtk_widget_hide(GTK_WIDGET(janela_));
}

void JanelaGtk::desminimizar() {
    exigir_thread_do_laco(__func__);
    gtk_window_deiconify(janela_);
}

void JanelaGtk::preparar_ativacao(const Ativacao& ativacao) { ativacao_ = ativacao; }

bool JanelaGtk::em_wayland() const {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(janela_)));
#else
    return false;
#endif
}

void JanelaGtk::focar() {
    exigir_thread_do_laco(__func__);
    const auto ativacao = std::exchange(ativacao_, Ativacao{});
    if (em_wayland()) {
        presentar_wayland(ativacao);
    } else {
        presentar_x11(ativacao);
    }
    gtk_widget_grab_focus(GTK_WIDGET(vista_));
}

// A Wayland compositor moves the focus only for a token it handed out for the user's own action: the
// launcher's, which a later start forwards (GTK, like the launchers, takes the X11 id where there is no
// token). Without one GTK asks for a token from this window's last input, which compositors refuse or
// turn into a request for attention.
void JanelaGtk::presentar_wayland(const Ativacao& ativacao) {
    const std::string& token = ativacao.token.empty() ? ativacao.id_inicio : ativacao.token;
    // Set on a shown window, it is the token GTK's next present activates with.
    if (!token.empty()) gtk_window_set_startup_id(janela_, token.c_str());
    gtk_window_present_with_time(janela_, GDK_CURRENT_TIME);
}

// Window managers refuse activation without a real timestamp (focus-stealing prevention), and this is
// usually asked for by another process's start, not by input to this window.
void JanelaGtk::presentar_x11(const Ativacao& ativacao) {
    // Ends the launcher's startup notification and stamps the window with the launch's time.
    if (!ativacao.id_inicio.empty()) gtk_window_set_startup_id(janela_, ativacao.id_inicio.c_str());
    guint32 instante = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* janela_gdk = gtk_widget_get_window(GTK_WIDGET(janela_));
    if (janela_gdk && GDK_IS_X11_WINDOW(janela_gdk)) instante = gdk_x11_get_server_time(janela_gdk);
#endif
    gtk_window_present_with_time(janela_, instante);
}

void JanelaGtk::maximizar() {
    exigir_thread_do_laco(__func__);
    gtk_window_maximize(janela_);
}

void JanelaGtk::desmaximizar() {
    exigir_thread_do_laco(__func__);
    gtk_window_unmaximize(janela_);
}

void JanelaGtk::definir_minimo(Tamanho minimo) {
    exigir_thread_do_laco(__func__);
    GdkGeometry geometria{};
    geometria.min_width = minimo.largura;
    geometria.min_height = minimo.altura;
    gtk_window_set_geometry_hints(janela_, nullptr, &geometria, GDK_HINT_MIN_SIZE);
}

void JanelaGtk::definir_tamanho(Tamanho tamanho) {
    exigir_thread_do_laco(__func__);
    tamanho_pedido_ = tamanho;
    gtk_window_resize(janela_, tamanho.largura, tamanho.altura);
}

void JanelaGtk::centralizar() {
    exigir_thread_do_laco(__func__);
    // Enough for a window not shown yet. Not on Wayland, where the compositor places the window anyway:
    // GTK would look for the monitor under the pointer, which a display without a seat lacks (Gdk-CRITICAL).
    if (!em_wayland()) gtk_window_set_position(janela_, GTK_WIN_POS_CENTER);
    if (!gtk_widget_get_mapped(GTK_WIDGET(janela_))) return;
    // While maximised (an unmaximise asked for just before has not happened yet) a move would be lost.
    if (gtk_window_is_maximized(janela_)) {
        centrar_ao_restaurar_ = true;
        return;
    }
    mover_para_centro();
}

// Centres the window in the work area of its monitor the way GTK_WIN_POS_CENTER places a new one,
// so a window centred again lands where it first opened (on X11).
void JanelaGtk::mover_para_centro() {
    // Wayland gives a client no place on the screen: the compositor puts the window where it sees fit.
    if (em_wayland()) return;
    GtkWidget* widget = GTK_WIDGET(janela_);
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gtk_widget_get_window(widget));
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    Tamanho tamanho{};
    if (tamanho_pedido_) {
        tamanho = *tamanho_pedido_;
    } else {
        gtk_window_get_size(janela_, &tamanho.largura, &tamanho.altura);
    }
    gtk_window_move(janela_, area.x + (area.width - tamanho.largura) / 2,
                    area.y + (area.height - tamanho.altura) / 2);
}

std::optional<std::string> JanelaGtk::url_atual() {
    exigir_thread_do_laco(__func__);
    const char* uri = webkit_web_view_get_uri(vista_);
    if (!uri) return std::nullopt;
    return std::string(uri);
}

void JanelaGtk::executar_script(const std::string& script) {
    exigir_thread_do_laco(__func__);
    gesto_do_programa(vista_);
    webkit_web_view_evaluate_javascript(vista_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

Resultado<bool> JanelaGtk::em_tela_cheia() {
    exigir_thread_do_laco(__func__);
    if (!janela_) return erro("the window is gone");
    // Two quick toggles must see the first one, which the window manager may not have applied yet.
    return tela_cheia_pedida_.value_or(tela_cheia_);
}

void JanelaGtk::definir_tela_cheia(bool ligada) {
    exigir_thread_do_laco(__func__);
    tela_cheia_pedida_ = ligada;
    if (ligada) {
        gtk_window_fullscreen(janela_);
    } else {
        gtk_window_unfullscreen(janela_);
    }
}

void JanelaGtk::limpar_dados(UmaVez<void(Status)> ao_terminar) {
    exigir_thread_do_laco(__func__);
    WebKitWebsiteDataManager* gerente = webkit_web_view_get_website_data_manager(vista_);
    if (!gerente) return std::move(ao_terminar)(erro("the web view has no website data manager"));
    using Pronto = UmaVez<void(Status)>;
    auto callback = [](GObject* fonte, GAsyncResult* resultado, gpointer dados) {
        std::unique_ptr<Pronto> pronto(static_cast<Pronto*>(dados));
        g_autoptr(GError) falha = nullptr;
        Status feito = sucesso();
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(fonte), resultado, &falha))
            feito = erro(falha ? falha->message : "the browsing data could not be cleared");
        sem_excecoes("the end of a data clearing", [&] { std::move(*pronto)(std::move(feito)); });
    };
    // A time span of 0 means all data, whenever it was stored.
    webkit_website_data_manager_clear(gerente, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, callback,
                                      new Pronto(std::move(ao_terminar)));
}

gboolean JanelaGtk::ao_decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo,
                               gpointer dados) {
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return static_cast<JanelaGtk*>(dados)->decidir_resposta(decisao);
    if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* acao =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
    // The start page shows what the program chose; history must not bring back one of its states.
    if (volta_as_paginas(acao)) {
        webkit_policy_decision_ignore(decisao);
        return TRUE;
    }
    g_autofree char* esquema = uri ? g_uri_parse_scheme(uri) : nullptr;
    if (!esquema || esquema_exibivel(esquema)) return FALSE;
    // The engine cannot show it: the page stays where it was, and the program decides whether the
    // desktop's handler gets it. The engine does not say which frame asked, only whether a gesture did: the
    // frame the gesture reached said so itself.
    webkit_policy_decision_ignore(decisao);
    auto* janela = static_cast<JanelaGtk*>(dados);
    if (janela->avisos_.endereco_externo) {
        const bool gesto = webkit_navigation_action_is_user_gesture(acao);
        const std::string endereco(uri), origem = origem_do_gesto(janela->vista_);
        sem_excecoes("an address for the desktop",
                     [&] { janela->avisos_.endereco_externo(endereco, gesto, origem); });
    }
    return TRUE;
}

namespace {

// Ending it through the API is the program's own doing (a hung page, a disconnect), told where it is done.
void avisar_fim_processo_web(WebKitWebView* vista, WebKitWebProcessTerminationReason motivo) {
    if (motivo == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* uri = vista ? webkit_web_view_get_uri(vista) : nullptr;
    avisar("pagina", std::string("the page's web process ended (") +
                         (motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit" : "crashed") +
                         ") while showing " + (uri ? uri : "nothing"));
}

}  // namespace

void JanelaGtk::ao_terminar_processo_web(WebKitWebView*, WebKitWebProcessTerminationReason motivo,
                                         gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    avisar_fim_processo_web(janela->vista_, motivo);
    janela->recomecar_resposta();
    janela->terminar_saida(erro("the page's web process ended"));
    // Ending it through the API is the program's own doing, never a failure to recover from.
    if (motivo == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !janela->avisos_.processo_terminou) return;
    sem_excecoes("the recovery from a dead web process", janela->avisos_.processo_terminou);
}

}  // namespace zozoza::plataforma::gtk
