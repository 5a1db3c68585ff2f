// The update check task, the pending version it records and its announcement to the PDV web.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "main/contexto.hpp"

namespace zozoza {

// The version of the update the last successful check offered, as the updater prints it.
struct CelulaVersao {
    std::mutex mutex;  // guards `versao`; held only to copy, replace or empty it
    std::optional<std::string> versao;
};
extern CelulaVersao VERSAO_PENDENTE;

std::optional<std::string> versao_pendente();
void definir_versao_pendente(std::optional<std::string> versao);

// One line "[updater] " + texto on the standard error stream.
void relatar_falha_atualizacao(std::string_view texto);

// One pass: build the updater, check, record and announce. Never fails; a check failure is reported.
void passe_verificacao(Contexto& contexto, std::stop_token parar);

// Six hours; a development build takes ZOZOZA_INTERVALO_ATUALIZACAO (whole seconds) instead, when set,
// so end-to-end tests can see a second pass.
std::chrono::seconds intervalo_verificacao();

// The task: a pass at once, then another `intervalo` after each pass ends, until `parar` is requested.
void verificar_atualizacoes(Contexto& contexto, std::stop_token parar);

}  // namespace zozoza
