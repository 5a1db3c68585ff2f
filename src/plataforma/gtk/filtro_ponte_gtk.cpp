// A bridge call with a huge address is stopped in the page's own process by a content rule: on its way to the
// scheme's handler the engine copies, parses and converts the whole address on the event loop (tens of
// milliseconds for 1 MiB). A stopped call still sends the program a report carrying the address, and the
// frame can send the next at once: with short addresses the reports outrun the program (on two cores the web
// process's answers then wait behind them until the page is taken for a hung one). So only addresses that
// cost the page's process several times what their report costs the program are stopped; a shorter
// impossible name reaches the handler, which refuses it at once, and the frame waits for each refusal.
#include <iostream>
#include <string>

#include "base/identidade.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"
#include "plataforma/xdg/xdg.hpp"

namespace zozoza::plataforma::gtk {
namespace {

// At this length, on two cores, the program spends about a third of what the frame's process spends making
// the calls, and refusals by the handler just below it cost the PDV web's own calls some 30 ms; at 4 KiB the
// reports outran the program.
constexpr std::size_t LIMITE_ENDERECO = 64 * 1024;
// The compiled rule is kept under a name that says its limit: one compiled for another is never loaded.
const std::string NOME_REGRA = "ponte-" + std::to_string(LIMITE_ENDERECO);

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

// Compiling the rule takes about half a second of a core: it is compiled once and loaded at later starts.
void ao_carregar(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    auto* loja = WEBKIT_USER_CONTENT_FILTER_STORE(fonte);
    WebKitUserContentFilter* filtro = webkit_user_content_filter_store_load_finish(loja, resultado, nullptr);
    if (filtro) {
        Ref<WebKitUserContentManager> conteudo(static_cast<WebKitUserContentManager*>(dados));
        webkit_user_content_manager_add_filter(conteudo.get(), filtro);
        webkit_user_content_filter_unref(filtro);
        return;
    }
    const std::string texto = regras();
    g_autoptr(GBytes) fonte_regras = g_bytes_new(texto.data(), texto.size());
    webkit_user_content_filter_store_save(loja, NOME_REGRA.c_str(), fonte_regras, nullptr, ao_compilar,
                                          dados);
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
    // In the background: a call made before the rule is in place is refused by the handler as ever.
    webkit_user_content_filter_store_load(loja.get(), NOME_REGRA.c_str(), nullptr, ao_carregar,
                                          g_object_ref(conteudo));
}

}  // namespace zozoza::plataforma::gtk
