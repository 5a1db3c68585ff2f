// The application-control probe on Linux, which has no such control: never enforcing.
#include "plataforma/controle_inteligente.hpp"

namespace zozoza::plataforma {

bool controle_inteligente_ativo() { return false; }

}  // namespace zozoza::plataforma
