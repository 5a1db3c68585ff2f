// The floor of the benchmarks: the bare engine doing what the program does, and nothing more. One GTK
// window, one WebKit web view, a start page from a custom scheme that makes one round trip back and then
// navigates to the PDV web, and a bridge scheme that answers every call at once with `null`.
//
//   piso [--certificado PEM] [--pasta DIR] [--sem-composicao] PDV_URL
//
// --pasta serves the start page from DIR (index.html and its files) instead of the built-in one.
// --sem-composicao paints without the engine's compositing, as the program does on a machine without a GPU.
// The first bridge call prints "ponte" on standard output, so the benchmark can time it.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* PAGINA =
    R"(<!doctype html><html lang="pt-BR"><head><meta charset="utf-8"><title>Piso</title></head>
<body><script>
fetch("piso-ponte://invocar/lembrado", {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"})
  .then((r) => r.text()).then(JSON.parse).finally(() => { location.href = %s; });
</script></body></html>)";

struct Estado {
    std::string pdv;
    const char* pasta = nullptr;
    bool primeira = true;
};

void responder(WebKitURISchemeRequest* pedido, int status, const char* tipo, GBytes* corpo,
               const char* origem) {
    GInputStream* fluxo = g_memory_input_stream_new_from_bytes(corpo);
    WebKitURISchemeResponse* resposta = webkit_uri_scheme_response_new(fluxo, g_bytes_get_size(corpo));
    webkit_uri_scheme_response_set_status(resposta, status, nullptr);
    webkit_uri_scheme_response_set_content_type(resposta, tipo);
    if (origem) {
        SoupMessageHeaders* cabecalhos = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(cabecalhos, "Access-Control-Allow-Origin", origem);
        webkit_uri_scheme_response_set_http_headers(resposta, cabecalhos);
    }
    webkit_uri_scheme_request_finish_with_response(pedido, resposta);
    g_object_unref(resposta);
    g_object_unref(fluxo);
}

const char* tipo_de(const char* caminho) {
    if (g_str_has_suffix(caminho, ".svg")) return "image/svg+xml";
    if (g_str_has_suffix(caminho, ".js")) return "text/javascript";
    return "text/html";
}

void servir_pagina(WebKitURISchemeRequest* pedido, gpointer dados) {
    auto* estado = static_cast<Estado*>(dados);
    const char* caminho = webkit_uri_scheme_request_get_path(pedido);
    if (!caminho || !*caminho || std::strcmp(caminho, "/") == 0) caminho = "/index.html";
    if (!estado->pasta) {
        gchar* destino = g_strescape(estado->pdv.c_str(), nullptr);
        std::string texto = "\"" + std::string(destino) + "\"";
        g_free(destino);
        gchar* pagina = g_strdup_printf(PAGINA, texto.c_str());
        GBytes* corpo = g_bytes_new_take(pagina, std::strlen(pagina));
        responder(pedido, 200, "text/html", corpo, nullptr);
        g_bytes_unref(corpo);
        return;
    }
    gchar* arquivo = g_build_filename(estado->pasta, caminho, nullptr);
    gchar* conteudo = nullptr;
    gsize tamanho = 0;
    if (std::strstr(caminho, "..") || !g_file_get_contents(arquivo, &conteudo, &tamanho, nullptr)) {
        GBytes* corpo = g_bytes_new_static("Not Found", 9);
        responder(pedido, 404, "text/plain", corpo, nullptr);
        g_bytes_unref(corpo);
    } else {
        GBytes* corpo = g_bytes_new_take(conteudo, tamanho);
        responder(pedido, 200, tipo_de(caminho), corpo, nullptr);
        g_bytes_unref(corpo);
    }
    g_free(arquivo);
}

// The engine's own cost of a round trip in this design: the request is answered before anything is read.
void receber_chamada(WebKitURISchemeRequest* pedido, gpointer dados) {
    auto* estado = static_cast<Estado*>(dados);
    if (estado->primeira) {
        estado->primeira = false;
        std::puts("ponte");
        std::fflush(stdout);
    }
    SoupMessageHeaders* cabecalhos = webkit_uri_scheme_request_get_http_headers(pedido);
    const char* origem = cabecalhos ? soup_message_headers_get_one(cabecalhos, "Origin") : nullptr;
    GBytes* corpo = g_bytes_new_static("null", 4);
    responder(pedido, 200, "application/json", corpo, origem ? origem : "*");
    g_bytes_unref(corpo);
}

void confiar(WebKitWebContext* contexto, const char* arquivo) {
    GError* falha = nullptr;
    GTlsCertificate* certificado = g_tls_certificate_new_from_file(arquivo, &falha);
    if (!certificado) {
        std::fprintf(stderr, "piso: %s\n", falha->message);
        g_error_free(falha);
        return;
    }
    for (const char* host : {"127.0.0.1", "localhost"}) {
        webkit_web_context_allow_tls_certificate_for_host(contexto, certificado, host);
    }
    g_object_unref(certificado);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Estado estado;
    const char* certificado = nullptr;
    bool sem_composicao = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--certificado") == 0 && i + 1 < argc) {
            certificado = argv[++i];
        } else if (std::strcmp(argv[i], "--sem-composicao") == 0) {
            sem_composicao = true;
        } else if (std::strcmp(argv[i], "--pasta") == 0 && i + 1 < argc) {
            estado.pasta = argv[++i];
        } else {
            estado.pdv = argv[i];
        }
    }
    if (estado.pdv.empty()) {
        std::fprintf(stderr, "uso: piso [--certificado PEM] [--pasta DIR] [--sem-composicao] PDV_URL\n");
        return 2;
    }

    WebKitWebContext* contexto = webkit_web_context_new();
    WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(contexto);
    for (const char* esquema : {"piso", "piso-ponte"}) {
        webkit_security_manager_register_uri_scheme_as_secure(seguranca, esquema);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, esquema);
    }
    webkit_web_context_register_uri_scheme(contexto, "piso", servir_pagina, &estado, nullptr);
    webkit_web_context_register_uri_scheme(contexto, "piso-ponte", receber_chamada, &estado, nullptr);
    if (certificado) confiar(contexto, certificado);

    GtkWidget* janela = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(janela), "Piso");
    gtk_window_set_default_size(GTK_WINDOW(janela), 960, 640);
    gtk_window_set_position(GTK_WINDOW(janela), GTK_WIN_POS_CENTER);
    GtkWidget* vista = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, nullptr));
    if (sem_composicao) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(vista)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(janela), vista);
    g_signal_connect(janela, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), "piso://app/index.html");
    gtk_widget_show_all(janela);
    gtk_main();
    g_object_unref(contexto);
    return 0;
}
