// Installing an update: on the PDV web's request with progress events, or silently when the program exits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

#include "base/resultado.hpp"
#include "main/contexto.hpp"

namespace zozoza {

inline constexpr std::string_view TEXTO_CONTROLE_INTELIGENTE =
    "O Controle Inteligente de Aplicativos do Windows bloqueia esta atualização.";
inline constexpr std::string_view TEXTO_NENHUMA_ATUALIZACAO = "Nenhuma atualização disponível.";

// True while an installation that passed the application-control guard runs.
extern std::atomic<bool> INSTALANDO;

// Whole percent of `recebido` out of `total`: the division in double precision first, then × 100,
// truncated toward zero and clamped to 0…4294967295; 0 when the total is 0. Not capped at 100.
std::uint32_t percentual(std::uint64_t recebido, std::uint64_t total);

// A fresh check, then download, verification and the installer's start (which ends the process).
// With `emitir_progresso`, one progress event per chunk when the server states the total.
Status instalar(Contexto& contexto, bool emitir_progresso, std::stop_token parar);

// Command `instalar_atualizacao`: runs `instalar` on a background task and answers through `responder`
// from that task.
void instalar_atualizacao(Contexto& contexto, std::function<void(Status)> responder);

// The exit handler: true lets the exit proceed; false holds it while the pending update is installed.
bool ao_pedir_saida(Contexto& contexto, int codigo);

// The exit-time install: silent; on failure one "[updater] " line; then the pending version is forgotten
// and the program asked to exit with 0.
void instalacao_na_saida(Contexto& contexto, std::stop_token parar);

}  // namespace zozoza
