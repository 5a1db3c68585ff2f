// The page's script dialogs: each names the origin of the frame that opened it (the engine's own would name
// the window's address, the PDV web's, over an ad's text), and a program's own navigation is never held by
// a page's beforeunload prompt.
#include <string>
#include <string_view>

#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

// Injected into every frame before its scripts run: alert, confirm and prompt put the program's mark and
// the frame's origin before the text. The mark lives in a closure no page script reaches, and the originals
// are bound here, so a page replacing Function.prototype or String sees neither.
constexpr std::string_view SCRIPT_DIALOGOS = R"js((() => {
  "use strict";
  const marca = "@MARCA@", Texto = String;
  const origem = Object.getOwnPropertyDescriptor(window, "origin").get.bind(window);
  for (const nome of ["alert", "confirm", "prompt"]) {
    const original = window[nome].bind(window);
    const marcado = (texto) => marca + origem() + "\n" + (texto === undefined ? "" : Texto(texto));
    const trocado = nome === "prompt"
      ? function prompt(texto, padrao) { return original(marcado(texto), padrao === undefined ? "" : Texto(padrao)); }
      : { [nome](texto) { return original(marcado(texto)); } }[nome];
    Object.defineProperty(window, nome, { value: trocado, writable: false, configurable: false });
  }
})();)js";

// One per run: pages never see it, so none can pass a text off as another frame's.
const std::string& marca() {
    static const std::string valor = [] {
        g_autofree char* uuid = g_uuid_string_random();
        return std::string("\x1fzozoza-") + uuid + "\x1f";
    }();
    return valor;
}

struct Dialogo {
    std::string titulo;
    std::string texto;
};

// The frame's origin and its own text, from a marked message; an unmarked one (a frame the script did not
// reach) or an opaque origin names none.
Dialogo ler_mensagem(const char* mensagem) {
    std::string_view texto = mensagem ? mensagem : "";
    std::string origem;
    if (texto.starts_with(marca())) {
        texto.remove_prefix(marca().size());
        const auto fim = texto.find('\n');
        origem = texto.substr(0, fim);
        texto.remove_prefix(fim == std::string_view::npos ? texto.size() : fim + 1);
    }
    if (origem.empty() || origem == "null") return {"Mensagem de origem desconhecida", std::string(texto)};
    return {"Mensagem de " + origem, std::string(texto)};
}

// As the engine's own dialog: over the window (not modal to the desktop), OK by default, the prompt's entry
// taking Enter.
void mostrar_dialogo(WebKitScriptDialog* dialogo, GtkWindow* janela) {
    const auto tipo = webkit_script_dialog_get_dialog_type(dialogo);
    const Dialogo lido = ler_mensagem(webkit_script_dialog_get_message(dialogo));
    GtkWidget* caixa =
        gtk_message_dialog_new(janela, GTK_DIALOG_DESTROY_WITH_PARENT,
                               tipo == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                               tipo == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                               "%s", lido.texto.c_str());
    g_object_ref(caixa);  // GTK may destroy it with the window while it runs
    gtk_window_set_title(GTK_WINDOW(caixa), lido.titulo.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(caixa), GTK_RESPONSE_OK);
    GtkWidget* entrada = nullptr;
    if (tipo == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entrada = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entrada), webkit_script_dialog_prompt_get_default_text(dialogo));
        gtk_entry_set_activates_default(GTK_ENTRY(entrada), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(caixa))), entrada,
                         FALSE, FALSE, 0);
        gtk_widget_show(entrada);
    }
    const bool ok = gtk_dialog_run(GTK_DIALOG(caixa)) == GTK_RESPONSE_OK;
    if (tipo == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialogo, ok);
    if (entrada && ok) webkit_script_dialog_prompt_set_text(dialogo, gtk_entry_get_text(GTK_ENTRY(entrada)));
    gtk_widget_destroy(caixa);
    g_object_unref(caixa);
}

}  // namespace

void marcar_dialogos(WebKitUserContentManager* conteudo) {
    std::string script(SCRIPT_DIALOGOS);
    script.replace(script.find("@MARCA@"), 7, marca());
    g_autoptr(WebKitUserScript) marcador =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(conteudo, marcador);
}

// The web process waits for the operator in every modal dialog: it does not answer meanwhile, and that
// is no hang. The next answer the check gets ends the wait.
gboolean JanelaGtk::ao_abrir_dialogo(WebKitWebView*, WebKitScriptDialog* dialogo, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    if (webkit_script_dialog_get_dialog_type(dialogo) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        // The program leaving the page (a disconnect, a recovery) goes on; the page's own navigation asks.
        if (janela->pedido_pendente_) {
            webkit_script_dialog_confirm_set_confirmed(dialogo, TRUE);
            return TRUE;
        }
        janela->modal_desde_ = janela->pulsos_enviados_;
        return FALSE;  // the engine's own: its fixed text, nothing of the page's
    }
    if (!janela->janela_) return FALSE;
    janela->modal_desde_ = janela->pulsos_enviados_;
    mostrar_dialogo(dialogo, janela->janela_);
    return TRUE;
}

}  // namespace zozoza::plataforma::gtk
