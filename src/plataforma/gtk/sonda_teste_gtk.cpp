// Development builds only: a Unix socket (named by ZOZOZA_SONDA_TESTE) through which end-to-end tests
// run script in the page of window `main` and read back its result.
//
// The client sends one line, a JSON string holding a function body ("return document.title");
// it runs with webkit_web_view_call_async_javascript_function, so `await` and returned promises work,
// and the answer is one line, {"ok":true,"valor":<JSON>} or {"ok":false,"erro":"<text>"}.
// A line holding {"evento": name, "detalhe": literal} instead dispatches that page event as the program
// does (answered with null at once; the event goes out through the event loop).
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "plataforma/ambiente.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

using VistaPrincipal = std::function<WebKitWebView*()>;

// One heap copy belongs to the "incoming" handler, and each connection takes its own copy, so a
// question under way does not depend on the handler's.
struct Ganchos {
    VistaPrincipal vista_principal;
    EventoTeste evento;
};

// One connection's question, from its line to its answer. One pending GLib call at a time owns it
// as a raw pointer; each callback takes it back into a unique_ptr first, so every early return
// still passes it on or frees it.
struct Pergunta {
    Ref<GSocketConnection> conexao;
    Ref<GDataInputStream> entrada;
    Ganchos ganchos;
    // Kept here because the asynchronous write does not copy its buffer: the text must live until
    // ao_escrever.
    std::string resposta;
};

// End of the chain: whether or not the write succeeded, the connection is closed, so each one
// carries a single question.
void ao_escrever(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    std::unique_ptr<Pergunta> pergunta(static_cast<Pergunta*>(dados));
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(fonte), resultado, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(pergunta->conexao.get()), nullptr, nullptr);
}

void responder(std::unique_ptr<Pergunta> pergunta, const nlohmann::json& resposta) {
    // Without indentation the dump holds no raw line break, so the added one marks the answer's
    // end. Invalid UTF-8 is replaced, since the default handler would throw through GLib's C
    // frames.
    pergunta->resposta = resposta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    GOutputStream* saida = g_io_stream_get_output_stream(G_IO_STREAM(pergunta->conexao.get()));
    const auto& texto = pergunta->resposta;
    g_output_stream_write_all_async(saida, texto.data(), texto.size(), G_PRIORITY_DEFAULT, nullptr,
                                    ao_escrever, pergunta.release());
}

void responder_erro(std::unique_ptr<Pergunta> pergunta, const std::string& texto) {
    responder(std::move(pergunta), {{"ok", false}, {"erro", texto}});
}

void ao_executar(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    std::unique_ptr<Pergunta> pergunta(static_cast<Pergunta*>(dados));
    g_autoptr(GError) falha = nullptr;
    g_autoptr(JSCValue) valor =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(fonte), resultado, &falha);
    // No value means the call failed, for example because the script threw or its promise was
    // rejected.
    if (!valor) return responder_erro(std::move(pergunta), falha ? falha->message : "sem resultado");
    // Undefined, functions and the like have no JSON form: they read as null.
    g_autofree char* json = jsc_value_is_undefined(valor) ? nullptr : jsc_value_to_json(valor, 0);
    auto lido = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
    responder(std::move(pergunta), {{"ok", true}, {"valor", lido.is_discarded() ? nlohmann::json() : lido}});
}

void ao_ler_linha(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    std::unique_ptr<Pergunta> pergunta(static_cast<Pergunta*>(dados));
    g_autofree char* linha =
        g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(fonte), resultado, nullptr, nullptr);
    // A read that failed or met the end of the stream gives null. Text that is not JSON becomes a
    // discarded value instead of an exception, fails both type checks below and gets the error
    // answer.
    auto corpo = nlohmann::json::parse(linha ? linha : "", nullptr, false);
    // value() throws on anything but an object, so is_object comes first. A missing key reads as
    // null: {"evento":"x"} alone falls through to the error below.
    if (corpo.is_object() && corpo.value("evento", nlohmann::json()).is_string() &&
        corpo.value("detalhe", nlohmann::json()).is_string() && pergunta->ganchos.evento) {
        pergunta->ganchos.evento(corpo["evento"].get<std::string>(), corpo["detalhe"].get<std::string>());
        return responder(std::move(pergunta), {{"ok", true}, {"valor", nullptr}});
    }
    if (!corpo.is_string()) return responder_erro(std::move(pergunta), "a linha deve ser uma string JSON");
    // Asked for at each question, because the window may come and go while the probe lives.
    WebKitWebView* vista = pergunta->ganchos.vista_principal();
    if (!vista) return responder_erro(std::move(pergunta), "sem janela");
    const auto fonte_js = corpo.get<std::string>();
    webkit_web_view_call_async_javascript_function(vista, fonte_js.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, ao_executar, pergunta.release());
}

gboolean ao_conectar(GSocketService*, GSocketConnection* conexao, GObject*, gpointer dados) {
    auto pergunta = std::make_unique<Pergunta>();
    // The signal only lends the connection; this reference keeps it open after the handler
    // returns.
    pergunta->conexao.reset(G_SOCKET_CONNECTION(g_object_ref(conexao)));
    pergunta->entrada.reset(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conexao))));
    pergunta->ganchos = *static_cast<Ganchos*>(dados);
    // Taken out beforehand: arguments are evaluated in no fixed order, and release() could empty
    // `pergunta` before its stream was read from it.
    auto* entrada = pergunta->entrada.get();
    g_data_input_stream_read_line_async(entrada, G_PRIORITY_DEFAULT, nullptr, ao_ler_linha,
                                        pergunta.release());
    return TRUE;
}

class Sonda final : public SondaTeste {
public:
    Sonda(Ref<GSocketService> servico, std::string caminho)
        : servico_(std::move(servico)), caminho_(std::move(caminho)) {}
    // Stopping only ends the accepting, so the listening socket is closed as well; closing leaves
    // the socket's file behind, hence the unlink.
    ~Sonda() override {
        g_socket_service_stop(servico_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(servico_.get()));
        ::unlink(caminho_.c_str());
    }

private:
    Ref<GSocketService> servico_;
    std::string caminho_;
};

}  // namespace

Resultado<std::unique_ptr<SondaTeste>> iniciar_sonda_teste(VistaPrincipal vista_principal,
                                                           EventoTeste evento) {
    const auto variavel = variavel_ambiente("ZOZOZA_SONDA_TESTE");
    // Unset and empty both succeed with a null pointer, which callers must tell apart from an
    // error.
    if (!variavel || variavel->empty()) return std::unique_ptr<SondaTeste>();
    // Points into `variavel`, which outlives its uses here. A socket file left by an earlier run
    // would make the bind below fail, so it is removed first.
    const char* caminho = variavel->c_str();
    ::unlink(caminho);
    Ref<GSocketService> servico(g_socket_service_new());
    g_autoptr(GSocketAddress) endereco = g_unix_socket_address_new(caminho);
    g_autoptr(GError) falha = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(servico.get()), endereco, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &falha)) {
        return erro(std::string("test probe at ") + caminho + ": " + falha->message);
    }
    // The closure owns the Ganchos and deletes them when the handler goes away, at the latest with
    // the service. Connections are accepted through the event loop, so none arrives before this
    // handler is in place.
    g_signal_connect_data(
        servico.get(), "incoming", G_CALLBACK(ao_conectar),
        new Ganchos{std::move(vista_principal), std::move(evento)},
        [](gpointer dados, GClosure*) { delete static_cast<Ganchos*>(dados); }, GConnectFlags{});
    g_socket_service_start(servico.get());
    return std::unique_ptr<SondaTeste>(std::make_unique<Sonda>(std::move(servico), caminho));
}

}  // namespace zozoza::plataforma::gtk
