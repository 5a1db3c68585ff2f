// GLib's log messages mirrored into the program's log, beside GLib's own writer.
#include <glib.h>

#include <mutex>
#include <string_view>

#include "base/travas.hpp"
#include "plataforma/arquivo_diario.hpp"

namespace zozoza::plataforma {
namespace {

// Never destroyed: a library may log from another thread while the process ends.
struct Espelho {
    Trava trava;  // the log's own lock may be taken inside, never the reverse
    std::function<void(std::string_view)> linha GUARDADO_POR(trava);
};
Espelho& espelho() {
    static auto* e = new Espelho;
    return *e;
}

const char* dominio(const GLogField* campos, gsize n) {
    for (gsize i = 0; i < n; ++i)
        if (g_strcmp0(campos[i].key, "GLIB_DOMAIN") == 0 && campos[i].length < 0)
            return static_cast<const char*>(campos[i].value);
    return nullptr;
}

GLogWriterOutput escrever(GLogLevelFlags nivel, const GLogField* campos, gsize n, gpointer) {
    const auto saida = g_log_writer_default(nivel, campos, n, nullptr);
    // Only what the default writer shows: debug and info messages stay out unless G_MESSAGES_DEBUG asks.
    if (g_log_writer_default_would_drop(nivel, dominio(campos, n))) return saida;
    g_autofree gchar* texto = g_log_writer_format_fields(nivel, campos, n, FALSE);
    auto& e = espelho();
    Travado guarda(e.trava);
    if (!e.linha || !texto) return saida;
    std::string_view resto(texto);
    while (!resto.empty()) {
        auto fim = resto.find('\n');
        if (auto linha = resto.substr(0, fim); !linha.empty()) e.linha(linha);
        if (fim == std::string_view::npos) break;
        resto.remove_prefix(fim + 1);
    }
    return saida;
}

}  // namespace

void espelhar_mensagens_bibliotecas(std::function<void(std::string_view)> linha) {
    static std::once_flag instalado;
    if (linha) std::call_once(instalado, [] { g_log_set_writer_func(escrever, nullptr, nullptr); });
    auto& e = espelho();
    Travado guarda(e.trava);
    e.linha = std::move(linha);
}

}  // namespace zozoza::plataforma
