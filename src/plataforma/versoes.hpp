// The versions of the libraries that show the window, for the support report.
#pragma once

#include <string>

namespace zozoza::plataforma {

// "WebKitGTK 2.50.1, GTK 3.24.38": the versions loaded now, not the ones built against.
std::string versoes_bibliotecas();

}  // namespace zozoza::plataforma
