// Which frame a user gesture reached: the engine's navigation decision says only that a gesture started a
// link, never from which frame, so a mail or phone link is charged to the origin the gesture's frame
// reported.
#include <string>

#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

// A world of its own: page scripts reach neither its message handler nor the objects it reads the origin
// from, so a frame can only ever report itself. Capture listeners on window run before any of the page's,
// and a page cannot stop them; only trusted events (the user's own input) count.
constexpr const char* MUNDO = "zozoza-gestos";
constexpr const char* TRATADOR = "zozoza_gesto";
constexpr const char* SCRIPT_GESTOS = R"js((() => {
  "use strict";
  const tratador = window.webkit.messageHandlers.zozoza_gesto;
  const avisar = (evento) => { if (evento.isTrusted) tratador.postMessage(self.origin); };
  for (const tipo of ["keydown", "mousedown", "pointerdown", "pointerup", "touchend", "click"])
    window.addEventListener(tipo, avisar, true);
})();)js";

constexpr const char* CHAVE_GESTOS = "zozoza-gestos";

// One for every view of the content manager: one operator, one gesture at a time.
struct Gestos {
    std::string origem;  // of the frame the current gesture reached; "" before it reported
};

Gestos* gestos_de(WebKitUserContentManager* conteudo) {
    return conteudo ? static_cast<Gestos*>(g_object_get_data(G_OBJECT(conteudo), CHAVE_GESTOS)) : nullptr;
}

Gestos* gestos_da_vista(WebKitWebView* vista) {
    return gestos_de(webkit_web_view_get_user_content_manager(vista));
}

void ao_relatar(WebKitUserContentManager* conteudo, WebKitJavascriptResult* resultado, gpointer) {
    auto* gestos = gestos_de(conteudo);
    JSCValue* valor = webkit_javascript_result_get_js_value(resultado);
    if (!gestos || !jsc_value_is_string(valor)) return;
    g_autofree char* origem = jsc_value_to_string(valor);
    gestos->origem = origem ? origem : "";
}

// The view's own input, before the engine hands it to a frame: a report from then on names the frame it
// reached, and a gesture no frame reported (a frame the script did not reach) names none, never the one
// before.
gboolean ao_tocar(GtkWidget* vista, GdkEvent* evento, gpointer) {
    if (evento->type == GDK_TOUCH_UPDATE || evento->type == GDK_TOUCH_END) return FALSE;
    if (auto* gestos = gestos_da_vista(WEBKIT_WEB_VIEW(vista))) gestos->origem.clear();
    return FALSE;
}

// A new page: no frame of the one before is there to have been reached (the tray's help link, opened by the
// program's own script on the start page, is never charged to an ad the operator last clicked).
void ao_mudar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer) {
    if (evento != WEBKIT_LOAD_COMMITTED) return;
    if (auto* gestos = gestos_da_vista(vista)) gestos->origem.clear();
}

}  // namespace

void contar_gestos(WebKitUserContentManager* conteudo) {
    g_object_set_data_full(G_OBJECT(conteudo), CHAVE_GESTOS, new Gestos,
                           [](gpointer g) { delete static_cast<Gestos*>(g); });
    const std::string sinal = std::string("script-message-received::") + TRATADOR;
    g_signal_connect(conteudo, sinal.c_str(), G_CALLBACK(ao_relatar), nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(conteudo, TRATADOR, MUNDO);
    g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
        SCRIPT_GESTOS, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        MUNDO, nullptr, nullptr);
    webkit_user_content_manager_add_script(conteudo, script);
}

void vigiar_gestos(WebKitWebView* vista) {
    for (const char* sinal : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(vista, sinal, G_CALLBACK(ao_tocar), nullptr);
    g_signal_connect(vista, "load-changed", G_CALLBACK(ao_mudar_carga), nullptr);
}

void gesto_do_programa(WebKitWebView* vista) {
    if (auto* gestos = gestos_da_vista(vista)) gestos->origem.clear();
}

std::string origem_do_gesto(WebKitWebView* vista) {
    auto* gestos = gestos_da_vista(vista);
    return gestos ? gestos->origem : "";
}

}  // namespace zozoza::plataforma::gtk
