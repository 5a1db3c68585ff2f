// The tray on Linux: an Ayatana AppIndicator (a StatusNotifierItem with its menu exported over D-Bus),
// which falls back by itself to a classic tray icon where no StatusNotifier host runs, on X11 only.
#include <libayatana-appindicator/app-indicator.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <iostream>
#include <map>
#include <memory>
#include <mutex>

#include "base/travas.hpp"
#include "base/avisos.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/gtk/laco_glib.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma {
namespace {

using gtk::Ref;

// Where the desktop's theme lacks the icon (a build tree, say), the embedded picture is written under
// the icon's name in a private folder that the indicator is pointed at. Empty: use the theme.
std::string pasta_icone(const ConfigBandeja& config) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), config.nome_icone.c_str())) return "";
    g_autofree char* pasta =
        g_build_filename(g_get_user_runtime_dir(), config.nome_icone.c_str(), "icones", nullptr);
    if (g_mkdir_with_parents(pasta, 0700) != 0) return "";
    g_autofree char* arquivo = g_build_filename(pasta, (config.nome_icone + ".png").c_str(), nullptr);
    const auto& maior = config.icones_png.back();
    if (!g_file_set_contents(arquivo, maior.data(), static_cast<gssize>(maior.size()), nullptr)) return "";
    return pasta;
}

// The library's own class with one change: no fallback on Wayland, where a classic tray icon is an X11
// window that nothing shows and that trips GTK's checks. The indicator stays registered on the bus and
// appears as soon as a StatusNotifier host starts (a panel that starts after the program).
gpointer classe_original = nullptr;

GtkStatusIcon* reserva(AppIndicator* indicador) {
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
        avisar("bandeja", "no StatusNotifier host (the desktop's tray) is running: no tray icon until one starts");
        return nullptr;
    }
#endif
    avisar("bandeja", "no StatusNotifier host (the desktop's tray) is running: shown as a classic X11 tray icon");
    return APP_INDICATOR_CLASS(classe_original)->fallback(indicador);
}

void ao_mudar_conexao(AppIndicator*, gboolean conectado, gpointer) {
    avisar("bandeja", conectado ? "StatusNotifier host found: the tray icon is shown by the desktop"
                                : "no StatusNotifier host is registered: the desktop does not show the tray icon");
}

void iniciar_classe(gpointer classe, gpointer) {
    classe_original = g_type_class_peek_parent(classe);
    APP_INDICATOR_CLASS(classe)->fallback = reserva;
}

GType tipo_indicador() {
    static const GType tipo = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "ZozozaIndicador", sizeof(AppIndicatorClass), iniciar_classe, sizeof(AppIndicator),
        nullptr, GTypeFlags{});
    return tipo;
}

AppIndicator* criar_indicador(const std::string& id, const std::string& icone, const std::string& pasta) {
    return APP_INDICATOR(g_object_new(tipo_indicador(), "id", id.c_str(), "category", "ApplicationStatus",
                                      "icon-name", icone.c_str(), "icon-theme-path",
                                      pasta.empty() ? nullptr : pasta.c_str(), nullptr));
}

// The activation token a StatusNotifier host hands the item for the click it is about to send
// (ProvideXdgActivationToken, which the Ayatana library does not implement). Written by the bus's worker
// thread, taken by the menu's click on the event-loop thread.
struct TokenRecebido {
    Trava trava;
    std::string token GUARDADO_POR(trava);
};

constexpr const char* INTERFACE_ITEM = "org.kde.StatusNotifierItem";

// Answers ProvideXdgActivationToken on the item's connection before the library sees it (it would answer
// UnknownMethod, and the host would stop sending tokens); every other message passes as it came.
GDBusMessage* filtrar_token(GDBusConnection* conexao, GDBusMessage* mensagem, gboolean entrando, gpointer dados) {
    if (!entrando || g_dbus_message_get_message_type(mensagem) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_interface(mensagem), INTERFACE_ITEM) != 0 ||
        g_strcmp0(g_dbus_message_get_member(mensagem), "ProvideXdgActivationToken") != 0)
        return mensagem;
    GVariant* corpo = g_dbus_message_get_body(mensagem);
    g_autoptr(GDBusMessage) resposta = nullptr;
    if (corpo && g_variant_is_of_type(corpo, G_VARIANT_TYPE("(s)"))) {
        const char* token = nullptr;
        g_variant_get(corpo, "(&s)", &token);
        auto& recebido = **static_cast<std::shared_ptr<TokenRecebido>*>(dados);
        Travado trava(recebido.trava);
        recebido.token = token;
        resposta = g_dbus_message_new_method_reply(mensagem);
    } else {
        resposta = g_dbus_message_new_method_error_literal(mensagem, "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "ProvideXdgActivationToken takes one string");
    }
    g_dbus_connection_send_message(conexao, resposta, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(mensagem);
    return nullptr;
}

class BandejaAyatana final : public Bandeja {
public:
    explicit BandejaAyatana(ConfigBandeja config) : config_(std::move(config)) {}
    ~BandejaAyatana() override {
        for (auto& [id, item] : marcaveis_) g_signal_handlers_disconnect_by_data(item, this);
        if (conexao_) g_dbus_connection_remove_filter(conexao_.get(), filtro_);
    }
    BandejaAyatana(const BandejaAyatana&) = delete;
    BandejaAyatana& operator=(const BandejaAyatana&) = delete;

    void construir() {
        menu_.reset(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
        for (const auto& item : config_.itens)
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), criar_item(item));
        gtk_widget_show_all(GTK_WIDGET(menu_.get()));
        const auto pasta = pasta_icone(config_);
        conectar_barramento();
        indicador_.reset(criar_indicador(config_.id, config_.nome_icone, pasta));
        app_indicator_set_title(indicador_.get(), config_.titulo.c_str());
        app_indicator_set_menu(indicador_.get(), menu_.get());
        app_indicator_set_status(indicador_.get(), APP_INDICATOR_STATUS_ACTIVE);
        g_signal_connect(indicador_.get(), "connection-changed", G_CALLBACK(ao_mudar_conexao), nullptr);
        ouvir_tokens();
    }

    void marcar(const std::string& id, bool marcado) override {
        auto item = marcaveis_.find(id);
        if (item == marcaveis_.end()) return;
        marcas_[id] = marcado;
        por_marca(item->second, marcado);
    }

private:
    // The library asks for the session bus and watches the StatusNotifier watcher's name at once, each
    // asynchronously; when the name's answer comes first (a busy machine, a host already running) it makes
    // its proxy from a connection it does not have yet and never registers, silently. A bus that is already
    // connected makes its own request answer at once, before any reply from the bus can arrive. It is
    // also the connection the library exports the item on (GLib's shared one).
    void conectar_barramento() {
        g_autoptr(GError) falha = nullptr;
        conexao_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &falha));
        if (!conexao_) std::cerr << "tray: no session bus: " << (falha ? falha->message : "?") << "\n";
    }

    void ouvir_tokens() {
        if (!conexao_) return;
        filtro_ = g_dbus_connection_add_filter(
            conexao_.get(), filtrar_token, new std::shared_ptr<TokenRecebido>(token_),
            [](gpointer dados) { delete static_cast<std::shared_ptr<TokenRecebido>*>(dados); });
    }

    std::string tomar_token() {
        Travado trava(token_->trava);
        return std::exchange(token_->token, {});
    }

    GtkWidget* criar_item(const ItemMenu& item) {
        if (item.tipo == TipoItem::separador) return gtk_separator_menu_item_new();
        GtkWidget* widget = nullptr;
        if (item.tipo == TipoItem::marcavel) {
            widget = gtk_check_menu_item_new_with_label(item.rotulo.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.marcado);
            marcaveis_[item.id] = GTK_CHECK_MENU_ITEM(widget);
            marcas_[item.id] = item.marcado;
        } else {
            widget = gtk_menu_item_new_with_label(item.rotulo.c_str());
        }
        gtk_widget_set_sensitive(widget, item.habilitado);
        g_object_set_data_full(G_OBJECT(widget), "zozoza-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(ao_ativar), this);
        return widget;
    }

    // GTK sets a check item's mark by activating it: without the block, that would be taken for a click.
    void por_marca(GtkCheckMenuItem* item, bool marcado) {
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(ao_ativar), this);
        gtk_check_menu_item_set_active(item, marcado);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(ao_ativar), this);
    }

    static void ao_ativar(GtkMenuItem* widget, gpointer dados) {
        auto* bandeja = static_cast<BandejaAyatana*>(dados);
        const std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "zozoza-id"));
        // GTK has already flipped a check item; put its mark back, since only marcar may change it.
        if (auto marca = bandeja->marcas_.find(id); marca != bandeja->marcas_.end())
            bandeja->por_marca(GTK_CHECK_MENU_ITEM(widget), marca->second);
        // A token that came for this click (the host sends it just before the click itself).
        if (auto token = bandeja->tomar_token(); !token.empty() && bandeja->config_.ao_receber_ativacao)
            sem_excecoes("a tray item's activation", [&] { bandeja->config_.ao_receber_ativacao({token, token}); });
        if (bandeja->config_.ao_escolher)
            sem_excecoes("a tray item", [&] { bandeja->config_.ao_escolher(id); });
    }

    ConfigBandeja config_;
    Ref<GtkMenu> menu_;
    Ref<AppIndicator> indicador_;
    std::map<std::string, GtkCheckMenuItem*> marcaveis_;  // owned by menu_
    std::map<std::string, bool> marcas_;
    std::shared_ptr<TokenRecebido> token_ = std::make_shared<TokenRecebido>();
    Ref<GDBusConnection> conexao_;
    guint filtro_ = 0;
};

}  // namespace

Resultado<std::unique_ptr<Bandeja>> criar_bandeja(ConfigBandeja config) {
    if (config.icones_png.empty()) return erro("sem ícone");
    auto bandeja = std::make_unique<BandejaAyatana>(std::move(config));
    bandeja->construir();
    return std::unique_ptr<Bandeja>(std::move(bandeja));
}

}  // namespace zozoza::plataforma
