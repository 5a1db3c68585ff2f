// The program's two URL schemes: zozoza:// serves the built-in pages, zozoza-ponte:// carries bridge calls.
//
// A call is `POST zozoza-ponte://invocar/<percent-encoded command>` with the JSON arguments as an
// application/json body. The caller's origin is the Origin header the engine puts on the request (the
// page cannot set it) and its window is the one whose web view made the request. The answer is 200 with the
// result JSON, or 400 with the error as a JSON string, and lets the calling origin read it.
#include <libsoup/soup.h>

#include <cstring>
#include <string_view>
#include <iostream>

#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

using ServirAtivo = std::function<std::optional<Ativo>(const std::string&)>;

constexpr std::size_t LIMITE_CORPO = 1024 * 1024;
constexpr const char* TEXTO_CORPO_GRANDE = "the request body is larger than 1 MiB";

struct Ponte {
    TratadorChamada tratar_chamada;
    std::function<std::string(WebKitWebView*)> rotulo_de;
};

// `cabecalhos` is taken over by the response.
void concluir(WebKitURISchemeRequest* pedido, guint status, const char* tipo, std::string corpo,
              SoupMessageHeaders* cabecalhos = nullptr) {
    auto* texto = new std::string(std::move(corpo));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        texto->data(), texto->size(), [](gpointer t) { delete static_cast<std::string*>(t); }, texto);
    g_autoptr(GInputStream) fluxo = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) resposta =
        webkit_uri_scheme_response_new(fluxo, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(resposta, status, nullptr);
    webkit_uri_scheme_response_set_content_type(resposta, tipo);
    if (cabecalhos) webkit_uri_scheme_response_set_http_headers(resposta, cabecalhos);
    webkit_uri_scheme_request_finish_with_response(pedido, resposta);
}

// Host and raw (still percent-encoded) path of the request's address.
std::optional<std::pair<std::string, std::string>> partes_do_endereco(WebKitURISchemeRequest* pedido) {
    g_autoptr(GUri) uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(pedido), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri || !g_uri_get_host(uri)) return std::nullopt;
    return std::pair{std::string(g_uri_get_host(uri)), std::string(g_uri_get_path(uri))};
}

// zozoza://app/<path>; "" and "/" mean the start page.
void servir_pagina_ou_404(WebKitURISchemeRequest* pedido, gpointer dados) {
    const auto& servir_ativo = *static_cast<ServirAtivo*>(dados);
    auto partes = partes_do_endereco(pedido);
    std::optional<Ativo> ativo;
    if (partes && partes->first == "app") {
        g_autofree char* decodificado = g_uri_unescape_string(partes->second.c_str(), nullptr);
        std::string caminho = decodificado ? decodificado : "";
        if (caminho.empty() || caminho == "/") caminho = "/index.html";
        if (decodificado) ativo = servir_ativo(caminho);
    }
    if (!ativo) return concluir(pedido, 404, "text/plain", "Not Found");
    concluir(pedido, 200, ativo->tipo_mime.c_str(), std::move(ativo->conteudo));
}

// No exception may unwind into the engine: a page that cannot be built is a server error.
void servir_pagina(WebKitURISchemeRequest* pedido, gpointer dados) {
    try {
        servir_pagina_ou_404(pedido, dados);
    } catch (const std::exception& e) {
        std::cerr << "zozoza://app: " << e.what() << std::endl;
        concluir(pedido, 500, "text/plain", "Internal Server Error");
    }
}

// Far longer than any command's name, even percent-encoded.
constexpr std::size_t LIMITE_NOME = 128;
constexpr std::string_view PREFIXO_CHAMADA = "zozoza-ponte://invocar/";

// The command named by zozoza-ponte://invocar/<name>; nothing for any other address. A name past
// LIMITE_NOME is neither parsed nor copied: it comes out empty, which no command is.
std::optional<std::string> nome_do_comando(WebKitURISchemeRequest* pedido) {
    const char* uri = webkit_uri_scheme_request_get_uri(pedido);
    if (uri && g_ascii_strncasecmp(uri, PREFIXO_CHAMADA.data(), PREFIXO_CHAMADA.size()) == 0 &&
        strnlen(uri + PREFIXO_CHAMADA.size(), LIMITE_NOME + 1) > LIMITE_NOME)
        return std::string();
    auto partes = partes_do_endereco(pedido);
    if (!partes || partes->first != "invocar" || partes->second.empty()) return std::nullopt;
    g_autofree char* nome = g_uri_unescape_string(partes->second.c_str() + 1, nullptr);
    if (!nome) return std::nullopt;
    return std::string(nome);
}

// The body, up to LIMITE_CORPO: a larger one is refused after reading one byte past the limit, so
// what a page sends costs the program no more than the copy the engine hands over.
Resultado<std::string> ler_corpo(WebKitURISchemeRequest* pedido) {
    g_autoptr(GInputStream) corpo = webkit_uri_scheme_request_get_http_body(pedido);
    std::string texto;
    char bloco[8192];
    while (corpo) {
        g_autoptr(GError) falha = nullptr;
        gssize lidos = g_input_stream_read(corpo, bloco, sizeof bloco, nullptr, &falha);
        if (lidos < 0) return erro(std::string("cannot read the request body: ") + falha->message);
        if (lidos == 0) break;
        texto.append(bloco, static_cast<std::size_t>(lidos));
        if (texto.size() > LIMITE_CORPO) return erro(TEXTO_CORPO_GRANDE);
    }
    return texto;
}

bool corpo_json(SoupMessageHeaders* cabecalhos) {
    const char* tipo = cabecalhos ? soup_message_headers_get_content_type(cabecalhos, nullptr) : nullptr;
    return tipo && g_ascii_strcasecmp(tipo, "application/json") == 0;
}

struct Conclusao {
    Ref<WebKitURISchemeRequest> pedido;
    std::string origem;
    Resposta resposta;
};

void enviar_resposta(Conclusao& conclusao) {
    SoupMessageHeaders* cabecalhos = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!conclusao.origem.empty()) {
        soup_message_headers_append(cabecalhos, "Access-Control-Allow-Origin", conclusao.origem.c_str());
    }
    soup_message_headers_append(cabecalhos, "Vary", "Origin");
    concluir(conclusao.pedido.get(), conclusao.resposta.ok ? 200 : 400, "application/json",
             std::move(conclusao.resposta.json), cabecalhos);
}

// Settles one request on the event-loop thread, whichever thread answers. Owned by the call's one
// Responder: if that is dropped unanswered, the page still gets an error instead of a promise left hanging.
class Entrega {
public:
    Entrega(WebKitURISchemeRequest* pedido, std::string origem)
        : pedido_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pedido))), origem_(std::move(origem)) {}
    ~Entrega() {
        if (pedido_) entregar(Resposta{false, "\"Comando sem resposta\""});
    }
    Entrega(const Entrega&) = delete;
    Entrega& operator=(const Entrega&) = delete;

    void entregar(Resposta resposta) {
        auto* conclusao = new Conclusao{std::move(pedido_), origem_, std::move(resposta)};
        // Answered on the loop thread itself (a synchronous command): finish at once.
        if (g_main_context_is_owner(g_main_context_default())) {
            enviar_resposta(*conclusao);
            delete conclusao;
            return;
        }
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer dados) -> gboolean {
                enviar_resposta(*static_cast<Conclusao*>(dados));
                return G_SOURCE_REMOVE;
            },
            conclusao, [](gpointer dados) { delete static_cast<Conclusao*>(dados); });
    }

private:
    Ref<WebKitURISchemeRequest> pedido_;  // empty once answered
    std::string origem_;
};

void receber_chamada(WebKitURISchemeRequest* pedido, gpointer dados) {
    const auto& ponte = *static_cast<Ponte*>(dados);
    const char* metodo = webkit_uri_scheme_request_get_http_method(pedido);
    auto comando = nome_do_comando(pedido);
    SoupMessageHeaders* cabecalhos = webkit_uri_scheme_request_get_http_headers(pedido);
    // Navigations, GETs, preflights and form submissions never reach the program: only script can
    // send a JSON body, and forms cannot declare one.
    if (!metodo || std::strcmp(metodo, "POST") != 0 || !comando || !corpo_json(cabecalhos)) {
        g_autoptr(GError) falha =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                                "only POST zozoza-ponte://invocar/<command> calls the bridge");
        webkit_uri_scheme_request_finish_error(pedido, falha);
        return;
    }
    const char* origem = cabecalhos ? soup_message_headers_get_one(cabecalhos, "Origin") : nullptr;
    WebKitWebView* vista = webkit_uri_scheme_request_get_web_view(pedido);
    Chamada chamada{origem ? origem : "", vista ? ponte.rotulo_de(vista) : "", std::move(*comando), {},
                    [pedido] { return ler_corpo(pedido); }};
    // The last guard before the engine's C code: the handler answers its own failures, but nothing
    // thrown may unwind through the engine (the Responder it held answers as it unwinds).
    try {
        ponte.tratar_chamada(chamada, [entrega = std::make_unique<Entrega>(pedido, chamada.origem)](
                                          Resposta resposta) { entrega->entregar(std::move(resposta)); });
    } catch (const std::exception& e) {
        std::cerr << "zozoza-ponte: " << e.what() << std::endl;
    }
}

}  // namespace

void registrar_esquemas(WebKitWebContext* contexto, Esquemas esquemas) {
    webkit_web_context_register_uri_scheme(contexto, ESQUEMA_PAGINAS, servir_pagina,
                                           new ServirAtivo(std::move(esquemas.servir_ativo)),
                                           [](gpointer dados) { delete static_cast<ServirAtivo*>(dados); });
    webkit_web_context_register_uri_scheme(
        contexto, ESQUEMA_PONTE, receber_chamada,
        new Ponte{std::move(esquemas.tratar_chamada), std::move(esquemas.rotulo_de)},
        [](gpointer dados) { delete static_cast<Ponte*>(dados); });
}

}  // namespace zozoza::plataforma::gtk
