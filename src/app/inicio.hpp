// Start-up: assembles the application and runs its event loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nucleo/diario/diagnostico.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza {

// Returns the process's exit status.
int iniciar(const std::vector<std::string>& argumentos);

// `--diagnostico`: prints the support report on standard output; status 0. Needs no display and
// leaves the running instance, if any, alone.
inline constexpr std::string_view OPCAO_DIAGNOSTICO = "--diagnostico";
int diagnosticar();

// What the support report is made of on this computer, read through these facilities (which must
// outlive the result). Its reads block: never on the event-loop thread.
FontesDiagnostico fontes_diagnostico(plataforma::Autostart& autostart,
                                     plataforma::DispositivosSerial& dispositivos,
                                     Resultado<Configuracao> configuracao);

}  // namespace zozoza
