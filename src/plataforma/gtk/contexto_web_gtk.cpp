// The one WebKit web context: a persistent browsing profile, the program's schemes, trusted certificates.
#include <fcntl.h>
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "base/avisos.hpp"
#include "base/identidade.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/posix/descritor.hpp"
#include "plataforma/pasta_dados.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"
#include "plataforma/xdg/xdg.hpp"

namespace zozoza::plataforma::gtk {
namespace {

namespace fs = std::filesystem;

struct LiberarCertificados {
    void operator()(GList* lista) const { g_list_free_full(lista, g_object_unref); }
};

// How many names it was accepted for.
guint confiar_nos_nomes(WebKitWebContext* contexto, GTlsCertificate* certificado) {
    g_autoptr(GPtrArray) nomes = g_tls_certificate_get_dns_names(certificado);
    for (guint i = 0; nomes && i < nomes->len; ++i) {
        gsize tamanho = 0;
        auto* dados =
            static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(nomes->pdata[i]), &tamanho));
        const std::string host(dados, tamanho);
        webkit_web_context_allow_tls_certificate_for_host(contexto, certificado, host.c_str());
    }
    g_autoptr(GPtrArray) enderecos = g_tls_certificate_get_ip_addresses(certificado);
    for (guint i = 0; enderecos && i < enderecos->len; ++i) {
        g_autofree char* host = g_inet_address_to_string(static_cast<GInetAddress*>(enderecos->pdata[i]));
        webkit_web_context_allow_tls_certificate_for_host(contexto, certificado, host);
    }
    return (nomes ? nomes->len : 0) + (enderecos ? enderecos->len : 0);
}

constexpr const char* CHAVE_CERTIFICADOS = "zozoza-certificados";

// Every certificate of the PEM file is accepted for every DNS name and IP address it carries. The list stays
// with the context, for confiar_de_novo.
Status confiar_certificados(WebKitWebContext* contexto, const fs::path& arquivo) {
    g_autoptr(GError) falha = nullptr;
    std::unique_ptr<GList, LiberarCertificados> lista(
        g_tls_certificate_list_new_from_file(arquivo.c_str(), &falha));
    if (falha) return erro("cannot read the certificates in " + arquivo.string() + ": " + falha->message);
    if (!lista) return erro("no certificate in " + arquivo.string());
    for (GList* item = lista.get(); item; item = item->next) {
        auto* certificado = G_TLS_CERTIFICATE(item->data);
        if (confiar_nos_nomes(contexto, certificado) > 0) continue;
        // The engine takes a server's own certificate only: a CA's would be trusted by the update check
        // (the system's library) and not here, which no one would otherwise notice.
        g_autofree gchar* assunto = g_tls_certificate_get_subject_name(certificado);
        avisar("certificados", arquivo.string() + ": the certificate " + (assunto ? assunto : "(no subject)") +
                                   " names no host, so the web view cannot use it (a CA's certificate is "
                                   "trusted by the update check only)");
    }
    g_object_set_data_full(G_OBJECT(contexto), CHAVE_CERTIFICADOS, lista.release(),
                           [](gpointer l) { LiberarCertificados{}(static_cast<GList*>(l)); });
    return sucesso();
}

// The cookie file exists, as an empty database, before the engine opens it: SQLite keeps the mode
// of an existing file (and gives it to its journals), and the session's cookies are nobody else's.
void preparar_arquivo_cookies(const fs::path& arquivo) {
    Descritor fd{::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (fd) ::fchmod(fd.get(), 0600);
}

// The engine writes browsing data with the process's umask; the folders are made private first. False,
// with a line naming the folder, when it is refused (another user could change it).
bool preparar_pasta(const fs::path& pasta) {
    auto feita = criar_pasta_privada(pasta);
    if (!feita) std::cerr << NOME << ": " << pasta.string() << ": " << feita.erro() << std::endl;
    return feita.ok();
}

// A profile like a browser's: data under the user's data folder, cache under the cache folder,
// cookies kept on disk (WebKit keeps them in memory only unless told where to write them). When a
// folder is refused, nothing of the profile is written: the session is kept in memory only.
Ref<WebKitWebsiteDataManager> criar_gerente_dados() {
    const std::string identificador(IDENTIFICADOR);
    auto dados = pasta_dados_local();
    auto cache = pasta_xdg("XDG_CACHE_HOME", ".cache");
    const std::string pasta_dados = dados ? (*dados / identificador / "webview").string() : "";
    const std::string pasta_cache = cache ? (*cache / identificador).string() : "";
    bool aceitas = true;
    if (dados) aceitas = preparar_pasta(*dados / identificador) && preparar_pasta(pasta_dados);
    if (cache) aceitas = preparar_pasta(pasta_cache) && aceitas;
    if (!aceitas) return Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    if (dados) preparar_arquivo_cookies(fs::path(pasta_dados) / "cookies.sqlite");
    Ref<WebKitWebsiteDataManager> gerente(webkit_website_data_manager_new(
        "base-data-directory", dados ? pasta_dados.c_str() : nullptr, "base-cache-directory",
        cache ? pasta_cache.c_str() : nullptr, nullptr));
    if (dados) {
        const std::string cookies = pasta_dados + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(gerente.get()), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(gerente.get()),
                                            POLITICA_COOKIES);
    return gerente;
}

}  // namespace

void confiar_de_novo(WebKitWebContext* contexto) {
    auto* lista = static_cast<GList*>(g_object_get_data(G_OBJECT(contexto), CHAVE_CERTIFICADOS));
    if (!lista) return;
    auto confiar = [](WebKitWebContext* c, GList* l) {
        for (GList* item = l; item; item = item->next) confiar_nos_nomes(c, G_TLS_CERTIFICATE(item->data));
    };
    confiar(contexto, lista);
    // Given to a network process that has just ended, the trust is lost with it; a question the network
    // process must answer starts the one that replaces it, and the answer comes from that one: given again
    // then, it lands where the next loads go.
    WebKitWebsiteDataManager* gerente = webkit_web_context_get_website_data_manager(contexto);
    webkit_website_data_manager_fetch(
        gerente, WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
        [](GObject* fonte, GAsyncResult* resultado, gpointer dados) {
            Ref<WebKitWebContext> c(static_cast<WebKitWebContext*>(dados));
            GList* dados_site =
                webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(fonte), resultado, nullptr);
            g_list_free_full(dados_site, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            auto* l = static_cast<GList*>(g_object_get_data(G_OBJECT(c.get()), CHAVE_CERTIFICADOS));
            for (GList* item = l; item; item = item->next) confiar_nos_nomes(c.get(), G_TLS_CERTIFICATE(item->data));
        },
        g_object_ref(contexto));
}

Resultado<Ref<WebKitWebContext>> criar_contexto_web(const std::optional<fs::path>& certificados) {
    auto gerente = criar_gerente_dados();
    Ref<WebKitWebContext> contexto(webkit_web_context_new_with_website_data_manager(gerente.get()));
    // Secure: an https page may call them without mixed-content blocking. CORS-enabled: fetch works
    // across origins, which is how every page reaches the bridge.
    WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(contexto.get());
    for (const char* esquema : {ESQUEMA_PAGINAS, ESQUEMA_PONTE}) {
        webkit_security_manager_register_uri_scheme_as_secure(seguranca, esquema);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, esquema);
    }
    // Display-isolated: only pages of the scheme itself may frame, fetch, show or navigate to the built-in
    // pages, so no remote page can; the program opens them itself. (Registering it as local does the same
    // here, but would also let the start page load local files.)
    webkit_security_manager_register_uri_scheme_as_display_isolated(seguranca, ESQUEMA_PAGINAS);
    recusar_downloads(contexto.get());
    if (certificados) {
        if (auto confiou = confiar_certificados(contexto.get(), *certificados); !confiou)
            return erro(confiou.erro());
    }
    return contexto;
}

}  // namespace zozoza::plataforma::gtk
