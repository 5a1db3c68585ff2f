// What the window refuses of its pages: downloads, a way back into the built-in pages, answers of the PDV
// web that show nothing useful, modal waits taken for a hung page, and Print windows stacking up.
#include <libsoup/soup.h>

#include <iostream>
#include <memory>
#include <string_view>
#include <utility>

#include "plataforma/gtk/laco_glib.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

void registrar(const std::string& linha) { std::cerr << ("Zozoza PDV: " + linha + "\n") << std::flush; }

bool do_esquema(const char* uri, const char* esquema) {
    g_autofree char* e = uri ? g_uri_parse_scheme(uri) : nullptr;
    return e && g_ascii_strcasecmp(e, esquema) == 0;
}

// Scheme, host and port only: a download's address may carry a session in its query.
std::string origem_de(const char* uri) {
    // A blob's address holds its creator's origin after the scheme.
    if (uri && g_ascii_strncasecmp(uri, "blob:", 5) == 0) uri += 5;
    g_autoptr(GUri) u = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!u) return "(no address)";
    std::string origem =
        std::string(g_uri_get_scheme(u)) + "://" + (g_uri_get_host(u) ? g_uri_get_host(u) : "");
    if (g_uri_get_port(u) > 0) origem += ":" + std::to_string(g_uri_get_port(u));
    return origem;
}

// Decided on the answer's headers, before a byte is written anywhere.
gboolean ao_decidir_destino(WebKitDownload* download, gchar* sugerido, gpointer) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    registrar("a download was refused: " + origem_de(uri) + " offered \"" + (sugerido ? sugerido : "") +
              "\"");
    webkit_download_cancel(download);
    return TRUE;
}

void ao_iniciar_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(ao_decidir_destino), nullptr);
}

bool tamanho_conhecido(WebKitURIResponse* resposta) {
    SoupMessageHeaders* cabecalhos = webkit_uri_response_get_http_headers(resposta);
    return cabecalhos && soup_message_headers_get_encoding(cabecalhos) == SOUP_ENCODING_CONTENT_LENGTH;
}

// A finished main-frame load whose body was to be checked, from its load onwards.
struct CorpoAConferir {
    Fraco<JanelaGtk> vivo;
    Geracao::Marca geracao;
    std::string uri;
};

bool tipo_html(const char* tipo) {
    return tipo && (g_ascii_strcasecmp(tipo, "text/html") == 0 ||
                    g_ascii_strcasecmp(tipo, "application/xhtml+xml") == 0);
}

}  // namespace

void recusar_downloads(WebKitWebContext* contexto) {
    g_signal_connect(contexto, "download-started", G_CALLBACK(ao_iniciar_download), nullptr);
}

std::optional<std::string> resposta_sem_pagina(WebKitURIResponse* resposta) {
    const guint status = webkit_uri_response_get_status_code(resposta);
    if (status >= 500) return "HTTP " + std::to_string(status);
    if (status == 204) return std::string("HTTP 204, no content");
    SoupMessageHeaders* cabecalhos = webkit_uri_response_get_http_headers(resposta);
    if (cabecalhos) {
        const char* disposicao = soup_message_headers_get_one(cabecalhos, "Content-Disposition");
        if (disposicao && g_ascii_strncasecmp(disposicao, "attachment", 10) == 0)
            return std::string("an attachment");
        if (soup_message_headers_get_encoding(cabecalhos) == SOUP_ENCODING_CONTENT_LENGTH &&
            soup_message_headers_get_content_length(cabecalhos) == 0)
            return std::string("an empty body");
    }
    const char* tipo = webkit_uri_response_get_mime_type(resposta);
    if (!tipo_html(tipo)) return std::string("the type ") + (tipo ? tipo : "(none)");
    return std::nullopt;
}

bool volta_as_paginas(WebKitNavigationAction* acao) {
    if (webkit_navigation_action_get_navigation_type(acao) != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
        return false;
    if (!do_esquema(webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao)), ESQUEMA_PAGINAS))
        return false;
    registrar("a page's way back to the built-in pages was refused");
    return true;
}

bool falha_sem_rede(const char* url, const GError* falha) {
    if (do_esquema(url, ESQUEMA_PONTE)) return true;
    return g_error_matches(falha, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
           g_error_matches(falha, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) ||
           g_error_matches(falha, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) ||
           g_error_matches(falha, G_URI_ERROR, G_URI_ERROR_FAILED);
}

void JanelaGtk::ligar_guarda() {
    g_signal_connect(vista_, "script-dialog", G_CALLBACK(ao_abrir_dialogo), this);
    g_signal_connect(vista_, "print", G_CALLBACK(ao_imprimir), this);
}

// One Print window at a time; print() from a frame other than the top one is stopped in the bridge script.
gboolean JanelaGtk::ao_imprimir(WebKitWebView*, WebKitPrintOperation* operacao, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    if (janela->imprimindo_ || !janela->janela_) return TRUE;
    janela->imprimindo_ = true;
    janela->modal_desde_ = janela->pulsos_enviados_;
    auto vivo = janela->vivo_.fraco();
    // Runs the window until it is closed, as the engine's own handler does.
    webkit_print_operation_run_dialog(operacao, janela->janela_);
    if (vivo) vivo->imprimindo_ = false;
    return TRUE;
}

// A main-frame answer of the PDV web that would leave the window on nothing it can use: refused, and
// reported as a failed load, which shows the start page's outage screen.
bool JanelaGtk::decidir_resposta(WebKitPolicyDecision* decisao) {
    auto* resposta_decisao = WEBKIT_RESPONSE_POLICY_DECISION(decisao);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(resposta_decisao) || !avisos_.do_pdv ||
        !avisos_.carga_falhou)
        return false;
    WebKitURIResponse* resposta = webkit_response_policy_decision_get_response(resposta_decisao);
    const char* uri = webkit_uri_response_get_uri(resposta);
    corpo_a_conferir_ = false;
    if (!uri || !avisos_.do_pdv(uri)) return false;
    auto motivo = resposta_sem_pagina(resposta);
    if (!motivo) {
        corpo_a_conferir_ = !tamanho_conhecido(resposta);
        return false;
    }
    registrar("the PDV web answered " + origem_de(uri) + " with " + *motivo + "; shown as out of service");
    webkit_policy_decision_ignore(decisao);
    relatar_carga_falhou(uri);
    return true;
}

// The page left for about:blank by itself (the program's own blank page is sair_da_pagina's).
void JanelaGtk::vigiar_pagina_vazia(const char* uri) {
    if (ao_sair_ || !uri || !do_esquema(uri, "about") || !avisos_.carga_falhou) return;
    registrar(std::string("the page went to ") + uri + " by itself; shown as out of service");
    relatar_carga_falhou(uri);
}

// An empty body with no length given shows the same blank page as `Content-Length: 0`; the engine hands
// the finished body over only on request, once per such load.
void JanelaGtk::conferir_corpo_vazio() {
    if (!std::exchange(corpo_a_conferir_, false) || !avisos_.carga_falhou) return;
    WebKitWebResource* recurso = webkit_web_view_get_main_resource(vista_);
    const char* uri = recurso ? webkit_web_resource_get_uri(recurso) : nullptr;
    if (!uri) return;
    auto* conferir = new CorpoAConferir{vivo_.fraco(), geracao_carga_.atual(), uri};
    webkit_web_resource_get_data(
        recurso, nullptr,
        [](GObject* origem, GAsyncResult* resultado, gpointer dados) {
            std::unique_ptr<CorpoAConferir> conferir(static_cast<CorpoAConferir*>(dados));
            gsize tamanho = 0;
            g_autoptr(GError) falha = nullptr;
            g_autofree guchar* corpo =
                webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(origem), resultado, &tamanho, &falha);
            JanelaGtk* dono = conferir->vivo.get();
            // Unreadable (a newer load took its place) or not empty: nothing to say. The engine hands an
            // empty body over as one NUL byte.
            const bool vazio = tamanho == 0 || (tamanho == 1 && corpo[0] == 0);
            if (!dono || falha || !vazio || !dono->geracao_carga_.vale(conferir->geracao)) return;
            registrar("the PDV web answered " + origem_de(conferir->uri.c_str()) +
                      " with an empty body; shown as out of service");
            dono->relatar_carga_falhou(conferir->uri);
        },
        conferir);
}

void JanelaGtk::relatar_carga_falhou(const std::string& url) {
    geracao_carga_.invalidar();
    // Posted: the handler navigates, which is not for inside the engine's own signal.
    postar_no_laco([vivo = vivo_.fraco(), url] {
        if (vivo && vivo->vista_) vivo->avisos_.carga_falhou(url);
    });
}

}  // namespace zozoza::plataforma::gtk
