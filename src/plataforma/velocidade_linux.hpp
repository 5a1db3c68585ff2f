// Baud rates on Linux: the termios constants where one exists, any other rate through termios2.
#pragma once

#include <termios.h>

#include <cstdint>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// Sets a standard rate in `t`; false when `velocidade` has no Bxxx constant.
bool definir_velocidade_padrao(termios& t, std::uint32_t velocidade);

// Sets any other rate on the open tty (BOTHER); the driver's refusal as the system's text.
Status definir_velocidade_livre(int fd, std::uint32_t velocidade);

}  // namespace zozoza::plataforma
