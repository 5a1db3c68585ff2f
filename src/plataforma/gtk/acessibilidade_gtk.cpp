// GTK's accessibility bridge left out where no accessibility bus can be reached: it would only warn
// ("Couldn't connect to accessibility bus") at every start, in the log a technician reads.
#include <gio/gio.h>

#include <cstdlib>

#include "plataforma/ambiente.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

// Whether the session bus has the accessibility bus's name, running or startable on demand.
bool barramento_acessibilidade() {
    g_autoptr(GDBusConnection) sessao = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!sessao) return false;
    for (const char* metodo : {"NameHasOwner", "ListActivatableNames"}) {
        const bool dono = g_str_equal(metodo, "NameHasOwner");
        g_autoptr(GVariant) resposta = g_dbus_connection_call_sync(
            sessao, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", metodo,
            dono ? g_variant_new("(s)", "org.a11y.Bus") : nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
            nullptr, nullptr);
        if (!resposta) continue;
        if (dono) {
            gboolean tem = FALSE;
            g_variant_get(resposta, "(b)", &tem);
            if (tem) return true;
            continue;
        }
        g_autofree const gchar** nomes = nullptr;
        g_variant_get(resposta, "(^a&s)", &nomes);
        for (auto** n = nomes; n && *n; ++n)
            if (g_str_equal(*n, "org.a11y.Bus")) return true;
    }
    return false;
}

}  // namespace

// Before GTK starts, on the main thread. A setting of the user's own (NO_AT_BRIDGE set to a value,
// either way) stands; an empty one is taken as none.
void dispensar_acessibilidade_sem_barramento() {
    if (auto dono = variavel_ambiente("NO_AT_BRIDGE"); dono && !dono->empty()) return;
    if (!barramento_acessibilidade()) g_setenv("NO_AT_BRIDGE", "1", TRUE);
}

}  // namespace zozoza::plataforma::gtk
