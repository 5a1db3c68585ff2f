// A bridge call whose address is longer than any command's name makes is stopped in the page's own process,
// by a content rule: a frame flooding calls with huge names never costs the event loop their copies (the
// engine copies and converts the whole address on its way to the scheme's handler). The handler refuses
// such a name anyway; this only refuses it earlier.
#include <iostream>

#include "base/identidade.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"
#include "plataforma/xdg/xdg.hpp"

namespace zozoza::plataforma::gtk {
namespace {

// Longer than the handler's own limit for a percent-encoded name, so nothing the handler would take is
// stopped.
constexpr std::size_t LIMITE_ENDERECO = 160;

// Content rules know no repetition count: one "." per character.
std::string regras() {
    const std::string padrao =
        std::string("^") + ESQUEMA_PONTE + "://invocar/" + std::string(LIMITE_ENDERECO, '.');
    return "[{\"trigger\": {\"url-filter\": \"" + padrao + "\"}, \"action\": {\"type\": \"block\"}}]";
}

void ao_compilar(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    Ref<WebKitUserContentManager> conteudo(static_cast<WebKitUserContentManager*>(dados));
    g_autoptr(GError) falha = nullptr;
    WebKitUserContentFilter* filtro = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(fonte), resultado, &falha);
    if (!filtro) {
        std::cerr << (std::string(NOME) + ": the bridge's address filter did not compile: " +
                      (falha ? falha->message : "") + "\n")
                  << std::flush;
        return;
    }
    webkit_user_content_manager_add_filter(conteudo.get(), filtro);
    webkit_user_content_filter_unref(filtro);
}

}  // namespace

void filtrar_ponte(WebKitUserContentManager* conteudo) {
    auto cache = pasta_xdg("XDG_CACHE_HOME", ".cache");
    if (!cache) return;
    const auto pasta = *cache / std::string(IDENTIFICADOR) / "filtros";
    // The compiled rule is read back from here: a folder another user can change is refused, as every
    // folder the program writes into is (the handler's own checks still refuse what the rule would stop).
    // The program's cache folder first: nothing is made inside one that is not the program's own.
    auto propria = criar_pasta_privada(pasta.parent_path());
    if (propria) propria = criar_pasta_privada(pasta);
    if (!propria) {
        std::cerr << (std::string(NOME) + ": " + pasta.string() + ": " + propria.erro() +
                      "; the bridge's address filter is left out\n")
                  << std::flush;
        return;
    }
    Ref<WebKitUserContentFilterStore> loja(webkit_user_content_filter_store_new(pasta.c_str()));
    const std::string texto = regras();
    g_autoptr(GBytes) fonte = g_bytes_new(texto.data(), texto.size());
    // Compiled in the background: a call made before it is in place is refused by the handler as ever.
    webkit_user_content_filter_store_save(loja.get(), "ponte", fonte, nullptr, ao_compilar,
                                          g_object_ref(conteudo));
}

}  // namespace zozoza::plataforma::gtk
