// The update check task, the pending version it records (in the update's `EstadoAtualizacao`) and its
// announcement to the PDV web.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "nucleo/contexto.hpp"

namespace zozoza {

// One line "[updater] " + texto on the standard error stream.
void relatar_falha_atualizacao(std::string_view texto);

// One pass: build the updater, check, record and announce. Never fails; a check failure is reported.
void passe_verificacao(Contexto& contexto, std::stop_token parar);

// Six hours; a development build takes ZOZOZA_INTERVALO_ATUALIZACAO (whole seconds) instead, when set,
// so end-to-end tests can see a second pass.
std::chrono::seconds intervalo_verificacao();

// The same for the install at exit's deadline (ZOZOZA_PRAZO_INSTALACAO_SAIDA, seconds) and the largest
// installer taken (ZOZOZA_LIMITE_INSTALADOR, bytes): two minutes and 1 GiB otherwise.
std::chrono::seconds prazo_instalacao_saida();
std::uint64_t limite_instalador();

// The task: a pass at once, then another `intervalo` after each pass ends, until `parar` is requested.
void verificar_atualizacoes(Contexto& contexto, std::stop_token parar);

}  // namespace zozoza
