// The serial commands' optional arguments: a port's framing and the modem lines to set.
#pragma once

#include <nlohmann/json.hpp>

#include "base/resultado.hpp"
#include "nucleo/ponte/argumentos.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza {

// `bitsDados`, `paridade`, `bitsParada` and `controleFluxo`, each optional (absent or null: 8N1 without
// flow control); a bad value is refused with the text naming it.
Resultado<plataforma::Enquadramento> ler_enquadramento(const Argumentos& a);

// `dtr`, `rts` and `break`, each an optional boolean (absent or null: the line is left as it is).
Resultado<plataforma::SinaisSaida> ler_sinais_saida(const Argumentos& a);

// {"cts":…,"dsr":…,"dcd":…,"ri":…}
nlohmann::ordered_json para_json(const plataforma::SinaisEntrada& sinais);

}  // namespace zozoza
