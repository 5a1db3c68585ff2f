// The window's main-frame loads: failures reported instead of the engine's error page, a time limit for
// a load to commit, and leaving a page for a blank one.
#include <chrono>
#include <iostream>
#include <string>

#include "base/avisos.hpp"
#include "plataforma/gtk/laco_glib.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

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

// The address of the last load refused for its certificate, already logged with the certificate: the
// engine reports the same load to load-failed next. The loop thread's alone.
std::string& ultima_recusa_tls() {
    static std::string endereco;
    return endereco;
}

std::string motivos_tls(GTlsCertificateFlags erros) {
    static constexpr std::pair<GTlsCertificateFlags, const char*> NOMES[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "issuer not trusted"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "issued for another name"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet (check the computer's clock)"},
        {G_TLS_CERTIFICATE_EXPIRED, "expired (or the computer's clock is wrong)"},
        {G_TLS_CERTIFICATE_REVOKED, "revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "insecure algorithm"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "unusable"}};
    std::string texto;
    for (const auto& [bit, nome] : NOMES)
        if (erros & bit) texto += (texto.empty() ? "" : ", ") + std::string(nome);
    return texto.empty() ? "refused" : texto;
}

std::string nome_ou_nada(gchar* nome) {
    g_autofree gchar* livre = nome;
    return livre ? livre : "(none)";
}

gboolean ao_recusar_certificado(WebKitWebView*, gchar* url, GTlsCertificate* certificado,
                                GTlsCertificateFlags erros, gpointer) {
    ultima_recusa_tls() = url ? url : "";
    avisar("carga", std::string(url ? url : "") + ": certificate " + motivos_tls(erros) + "; subject " +
                        nome_ou_nada(certificado ? g_tls_certificate_get_subject_name(certificado) : nullptr) +
                        ", issuer " +
                        nome_ou_nada(certificado ? g_tls_certificate_get_issuer_name(certificado) : nullptr));
    return FALSE;  // the load then fails as any other, and the window handles that
}

void avisar_falha_carga(const gchar* url, const GError* falha) {
    const std::string endereco = url ? url : "";
    if (!endereco.empty() && std::exchange(ultima_recusa_tls(), {}) == endereco) return;
    avisar("carga", endereco + ": the load failed: " + (falha ? falha->message : "no reason given"));
}

}  // namespace

void JanelaGtk::ligar_carga() {
    g_signal_connect(vista_, "load-changed", G_CALLBACK(ao_mudar_carga), this);
    g_signal_connect(vista_, "load-failed", G_CALLBACK(ao_falhar_carga), this);
    g_signal_connect(vista_, "load-failed-with-tls-errors", G_CALLBACK(ao_recusar_certificado), this);
}

// From the request (a hung page never reports the start of a load it does not take) or from the
// start of a load the page began itself, until it commits, fails or a newer load begins.
void JanelaGtk::vigiar_confirmacao(const std::string& url) {
    const auto geracao = geracao_carga_.nova();
    if (!avisos_.carga_falhou) return;
    postar_no_laco_apos(avisos_.limite_confirmacao, [vivo = vivo_.fraco(), geracao, url] {
        JanelaGtk* janela = vivo.get();
        if (!janela) return;
        // Not loading any more: it ended without committing and without a failure (a download).
        if (!janela->geracao_carga_.vale(geracao) || !janela->vista_ || !webkit_web_view_is_loading(janela->vista_))
            return;
        janela->geracao_carga_.invalidar();
        avisar("carga", url + ": the load did not start to show within " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                               janela->avisos_.limite_confirmacao)
                                               .count()) +
                            " s");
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
            janela->geracao_carga_.invalidar();
            janela->pedido_pendente_ = false;
            janela->vigiar_pagina_vazia(uri);
            janela
                ->recomecar_resposta();  // a new document: an earlier check's answer no longer says anything
            janela->terminar_saida(
                g_strcmp0(uri, PAGINA_EM_BRANCO) == 0
                    ? sucesso()
                    : erro(std::string("another page replaced the blank one: ") + (uri ? uri : "")));
            break;
        case WEBKIT_LOAD_FINISHED:
            janela->conferir_corpo_vazio();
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
        janela->geracao_carga_.invalidar();
        return TRUE;
    }
    avisar_falha_carga(url, falha);
    janela->geracao_carga_.invalidar();
    if (!janela->avisos_.carga_falhou) return FALSE;
    // Posted: the handler navigates, which is not for inside the engine's own signal.
    postar_no_laco([vivo = janela->vivo_.fraco(), endereco = std::string(url ? url : "")] {
        if (vivo && vivo->vista_) vivo->avisos_.carga_falhou(endereco);
    });
    return TRUE;  // no error page of the engine's own
}

void JanelaGtk::sair_da_pagina(UmaVez<void(Status)> ao_sair) {
    exigir_thread_do_laco(__func__);
    terminar_saida(erro("a newer request to leave the page replaced this one"));
    recusar_cookies();
    ao_sair_ = std::move(ao_sair);
    pedido_pendente_ = true;
    vigiar_confirmacao(PAGINA_EM_BRANCO);
    webkit_web_view_load_uri(vista_, PAGINA_EM_BRANCO);
}

// Settles a pending sair_da_pagina once; runs its callback after the state is cleared, so the callback
// may ask for the next one.
void JanelaGtk::terminar_saida(Status estado) {
    if (!ao_sair_) return;
    if (!estado) aceitar_cookies();  // nothing will be cleared
    auto pronto = std::exchange(ao_sair_, {});
    sem_excecoes("leaving a page", [&] { std::move(pronto)(std::move(estado)); });
}

// The page left behind may still have cookies on their way to the network process (a script's write, a
// response), which would land after a clearing and outlive it. From the request to leave until the program's
// next navigation (after the clearing) the profile takes none; the requests reach the network process in
// the order they are made, so the clearing comes after the refusal and the navigation after the clearing.
void JanelaGtk::recusar_cookies() { definir_cookies(WEBKIT_COOKIE_POLICY_ACCEPT_NEVER); }

void JanelaGtk::aceitar_cookies() {
    if (cookies_recusados_) definir_cookies(POLITICA_COOKIES);
}

void JanelaGtk::definir_cookies(WebKitCookieAcceptPolicy politica) {
    cookies_recusados_ = politica == WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
    if (WebKitWebsiteDataManager* gerente = vista_ ? webkit_web_view_get_website_data_manager(vista_) : nullptr)
        webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(gerente), politica);
}

}  // namespace zozoza::plataforma::gtk
