// The clipboard through GTK: the CLIPBOARD selection of the default display.
#include "plataforma/area_transferencia.hpp"

#include <gtk/gtk.h>

namespace zozoza::plataforma {

Status copiar_texto(const std::string& texto) {
    GdkDisplay* tela = gdk_display_get_default();
    if (!tela) return erro("no display, so no clipboard");
    GtkClipboard* area = gtk_clipboard_get_for_display(tela, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(area, texto.data(), static_cast<gint>(texto.size()));
    // A clipboard manager may keep it once the program has ended.
    gtk_clipboard_set_can_store(area, nullptr, 0);
    return sucesso();
}

}  // namespace zozoza::plataforma
