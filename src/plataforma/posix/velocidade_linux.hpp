// Baud rates on Linux: the termios constants where one exists, any other rate through termios2; and a
// tty's settings saved at the open and put back at the close.
#pragma once

#include <termios.h>

#include <cstdint>

#include "base/resultado.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza::plataforma {

// The bits of c_cflag that frame each byte as `e` says (CSIZE, PARENB, PARODD, CSTOPB, CRTSCTS).
tcflag_t bits_enquadramento(const Enquadramento& e);

// Sets a standard rate in `t`; false when `velocidade` has no Bxxx constant.
bool definir_velocidade_padrao(termios& t, std::uint32_t velocidade);

// Sets any other rate on the open tty (BOTHER); the driver's refusal as the system's text.
Status definir_velocidade_livre(int fd, std::uint32_t velocidade);

// A tty's settings as the kernel keeps them (termios2: a rate without a constant is kept too).
struct AjustesTty {
    alignas(8) unsigned char bytes[64];
};

Status guardar_ajustes(int fd, AjustesTty& ajustes);
// At once (TCSANOW): whoever waits for pending output does it before.
bool restaurar_ajustes(int fd, const AjustesTty& ajustes);

}  // namespace zozoza::plataforma
