// What the support report is made of on this computer: read by `--diagnostico` and by the tray's copy.
#pragma once

#include "nucleo/diario/diagnostico.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza {

// What the support report is made of on this computer, read through these facilities (which must
// outlive the result). Its reads block: never on the event-loop thread.
FontesDiagnostico fontes_diagnostico(plataforma::Autostart& autostart,
                                     plataforma::DispositivosSerial& dispositivos,
                                     Resultado<Configuracao> configuracao);

}  // namespace zozoza
