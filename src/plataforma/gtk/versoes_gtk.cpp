// The WebKitGTK and GTK versions this process loaded; reading them needs no display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "plataforma/versoes.hpp"

namespace zozoza::plataforma {

std::string versoes_bibliotecas() {
    auto versao = [](unsigned a, unsigned b, unsigned c) {
        return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
    };
    return "WebKitGTK " +
           versao(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()) +
           ", GTK " + versao(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version());
}

}  // namespace zozoza::plataforma
