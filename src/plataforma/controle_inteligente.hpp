// The system's application control that refuses unknown installers (Smart App Control on Windows).
#pragma once

namespace zozoza::plataforma {

// True only when the control is known to be enforcing; any read failure counts as not enforcing.
bool controle_inteligente_ativo();

}  // namespace zozoza::plataforma
