// The window's main-frame loads: failures reported instead of the engine's error page, a time limit for
// a load to commit, and leaving a page for a blank one.
#include <iostream>

#include "plataforma/laco_glib.hpp"
#include "plataforma/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

constexpr const char* PAGINA_EM_BRANCO = "about:blank";

// What ends a load without anything being wrong: a newer navigation replacing it, a response turned
// into a download or ignored by policy.
bool interrompida(const GError* falha) {
    return g_error_matches(falha, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(falha, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(falha, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(falha, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace

void JanelaGtk::ligar_carga() {
    g_signal_connect(vista_, "load-changed", G_CALLBACK(ao_mudar_carga), this);
    g_signal_connect(vista_, "load-failed", G_CALLBACK(ao_falhar_carga), this);
}

// From the request (a hung page never reports the start of a load it does not take) or from the
// start of a load the page began itself, until it commits, fails or a newer load begins.
void JanelaGtk::vigiar_confirmacao(const std::string& url) {
    const auto geracao = ++geracao_carga_;
    if (!avisos_.carga_falhou) return;
    postar_no_laco_apos(avisos_.limite_confirmacao, [vivo = std::weak_ptr(vivo_), geracao, url] {
        auto dono = vivo.lock();
        if (!dono) return;
        JanelaGtk* janela = *dono;
        // Not loading any more: it ended without committing and without a failure (a download).
        if (janela->geracao_carga_ != geracao || !janela->vista_ || !webkit_web_view_is_loading(janela->vista_))
            return;
        ++janela->geracao_carga_;
        janela->avisos_.carga_falhou(url);
    });
}

void JanelaGtk::ao_mudar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    const char* uri = webkit_web_view_get_uri(vista);
    switch (evento) {
        case WEBKIT_LOAD_STARTED:
            janela->pedido_pendente_ = false;
            janela->vigiar_confirmacao(uri ? uri : "");
            break;
        case WEBKIT_LOAD_COMMITTED:
            ++janela->geracao_carga_;
            janela->pedido_pendente_ = false;
            janela->vigiar_pagina_vazia(uri);
            janela
                ->recomecar_resposta();  // a new document: an earlier check's answer no longer says anything
            janela->terminar_saida(
                g_strcmp0(uri, PAGINA_EM_BRANCO) == 0
                    ? sucesso()
                    : erro(std::string("another page replaced the blank one: ") + (uri ? uri : "")));
            break;
        default:
            break;
    }
}

gboolean JanelaGtk::ao_falhar_carga(WebKitWebView*, WebKitLoadEvent, gchar* url, GError* falha,
                                    gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    if (g_strcmp0(url, PAGINA_EM_BRANCO) == 0)
        janela->terminar_saida(erro(falha ? falha->message : "the blank page did not load"));
    if (interrompida(falha)) return FALSE;  // a newer load, if any, is already watched
    if (falha_sem_rede(url, falha)) {
        // Nothing of the internet failed: the window stays on the page it shows.
        std::cerr << ("Zozoza PDV: the window did not open " + std::string(url ? url : "") + ": " +
                      (falha ? falha->message : "") + "\n")
                  << std::flush;
        ++janela->geracao_carga_;
        return TRUE;
    }
    ++janela->geracao_carga_;
    if (!janela->avisos_.carga_falhou) return FALSE;
    // Posted: the handler navigates, which is not for inside the engine's own signal.
    postar_no_laco([vivo = std::weak_ptr(janela->vivo_), endereco = std::string(url ? url : "")] {
        if (auto dono = vivo.lock(); dono && (*dono)->vista_) (*dono)->avisos_.carga_falhou(endereco);
    });
    return TRUE;  // no error page of the engine's own
}

void JanelaGtk::sair_da_pagina(std::function<void(Status)> ao_sair) {
    exigir_thread_do_laco(__func__);
    terminar_saida(erro("a newer request to leave the page replaced this one"));
    ao_sair_ = std::move(ao_sair);
    pedido_pendente_ = true;
    vigiar_confirmacao(PAGINA_EM_BRANCO);
    webkit_web_view_load_uri(vista_, PAGINA_EM_BRANCO);
}

// Settles a pending sair_da_pagina once; runs its callback after the state is cleared, so the callback
// may ask for the next one.
void JanelaGtk::terminar_saida(Status estado) {
    if (!ao_sair_) return;
    auto pronto = std::exchange(ao_sair_, nullptr);
    sem_excecoes("leaving a page", [&] { pronto(std::move(estado)); });
}

}  // namespace zozoza::plataforma::gtk
