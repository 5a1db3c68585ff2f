// A GTK window hosting one WebKit web view: sizes, state, focus, centring and navigation.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro, which would rename the seam's Status type
#endif

#include <string_view>

#include "plataforma/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {

namespace {

// Software rendering only: no DRM render node to draw with, or software GL forced. Then the engine's
// compositing runs on the CPU (llvmpipe) and redraws the whole window for every frame, where painting only
// what changed costs a fraction of it; an animation on the start page alone kept a core busy.
bool sem_gpu() {
    const char* software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software && *software && std::string_view(software) != "0") return true;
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
    janela_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(janela_, config.titulo.c_str());
    gtk_window_set_default_size(janela_, config.tamanho.largura, config.tamanho.altura);
    definir_minimo(config.minimo);
    if (config.centralizada) gtk_window_set_position(janela_, GTK_WIN_POS_CENTER);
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
    if (config.maximizada) gtk_window_maximize(janela_);
    webkit_web_view_load_uri(vista_, config.url_inicial.c_str());
    gtk_widget_show_all(GTK_WIDGET(janela_));
}

JanelaGtk::~JanelaGtk() {
    if (!janela_) return;
    g_signal_handlers_disconnect_by_data(janela_, this);
    gtk_widget_destroy(GTK_WIDGET(janela_));
}

void JanelaGtk::ao_destruir_janela(GtkWidget*, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    janela->janela_ = nullptr;
    janela->vista_ = nullptr;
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
    if (auto valida = validar_url(url); !valida) return valida;
    webkit_web_view_load_uri(vista_, url.c_str());
    return sucesso();
}

void JanelaGtk::mostrar() { gtk_widget_show(GTK_WIDGET(janela_)); }

void JanelaGtk::desminimizar() { gtk_window_deiconify(janela_); }

void JanelaGtk::focar() {
    // Window managers refuse activation without a real timestamp (focus-stealing prevention), and
    // this is usually asked for by another process's start, not by input to this window.
    guint32 instante = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* janela_gdk = gtk_widget_get_window(GTK_WIDGET(janela_));
    if (janela_gdk && GDK_IS_X11_WINDOW(janela_gdk)) instante = gdk_x11_get_server_time(janela_gdk);
#endif
    gtk_window_present_with_time(janela_, instante);
    gtk_widget_grab_focus(GTK_WIDGET(vista_));
}

void JanelaGtk::maximizar() { gtk_window_maximize(janela_); }

void JanelaGtk::desmaximizar() { gtk_window_unmaximize(janela_); }

void JanelaGtk::definir_minimo(Tamanho minimo) {
    GdkGeometry geometria{};
    geometria.min_width = minimo.largura;
    geometria.min_height = minimo.altura;
    gtk_window_set_geometry_hints(janela_, nullptr, &geometria, GDK_HINT_MIN_SIZE);
}

void JanelaGtk::definir_tamanho(Tamanho tamanho) {
    tamanho_pedido_ = tamanho;
    gtk_window_resize(janela_, tamanho.largura, tamanho.altura);
}

void JanelaGtk::centralizar() {
    gtk_window_set_position(janela_, GTK_WIN_POS_CENTER);  // enough for a window not shown yet
    if (!gtk_widget_get_mapped(GTK_WIDGET(janela_))) return;
    // While maximised (an unmaximise asked for just before has not happened yet) a move would be lost.
    if (gtk_window_is_maximized(janela_)) {
        centrar_ao_restaurar_ = true;
        return;
    }
    mover_para_centro();
}

// Centres the window in the work area of its monitor the way GTK_WIN_POS_CENTER places a new one,
// so a window centred again lands where it first opened.
void JanelaGtk::mover_para_centro() {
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
    const char* uri = webkit_web_view_get_uri(vista_);
    if (!uri) return std::nullopt;
    return std::string(uri);
}

void JanelaGtk::executar_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(vista_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zozoza::plataforma::gtk
