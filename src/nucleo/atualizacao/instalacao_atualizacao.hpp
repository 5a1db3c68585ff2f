// Installing an update: on the PDV web's request with progress events, or silently when the program exits.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

#include "base/resultado.hpp"
#include "base/uma_vez.hpp"
#include "nucleo/contexto.hpp"
#include "nucleo/atualizacao/falha_atualizacao.hpp"

namespace zozoza {

inline constexpr std::string_view TEXTO_CONTROLE_INTELIGENTE =
    "O Controle Inteligente de Aplicativos do Windows bloqueia esta atualização.";
inline constexpr std::string_view TEXTO_NENHUMA_ATUALIZACAO = "Nenhuma atualização disponível.";

// Whole percent of `recebido` out of `total`: the division in double precision first, then × 100,
// truncated toward zero and clamped to 0…4294967295; 0 when the total is 0. Not capped at 100.
std::uint32_t percentual(std::uint64_t recebido, std::uint64_t total);

// A fresh check, then download, verification and the installer's start (which ends the process), all
// by `prazo`. With `emitir_progresso`, a progress event each time the whole percent changes, when the
// server states the total.
Status instalar(Contexto& contexto, bool emitir_progresso, std::stop_token parar,
                std::chrono::steady_clock::time_point prazo = std::chrono::steady_clock::now() +
                                                              std::chrono::hours(24));

// A release whose install failed and would fail again (its signature refused, its installer not started or
// failed): one "[updater] " line with the version and the reason, the record kept in the facilities' file,
// nothing pending, and the page told with `zozoza-pdv-atualizacao-falhou` at once or, `avisar_depois`, at its
// next `pdv_aberto` (a failure reported at start, before any page was there). Not offered again before
// RETENCAO_FALHA has passed, unless a newer release appears.
void registrar_falha_instalacao(Contexto& contexto, const FalhaAtualizacao& falha, bool avisar_depois);

// The failure kept for the page's next opening, if any, sent now (`pdv_aberto`).
void avisar_falha_pendente(Contexto& contexto);

// Command `instalar_atualizacao`: runs `instalar` on a background task and answers through `responder`
// from that task. When no task can start, `responder` is dropped unanswered and the reason reported.
void instalar_atualizacao(Contexto& contexto, UmaVez<void(Status)> responder);

// The exit handler: true lets the exit proceed; false holds it while the pending update is installed.
bool ao_pedir_saida(Contexto& contexto, int codigo);

// The exit-time install: the serial ports closed, then silent, within the facilities' `prazo_saida`; on
// failure one "[updater] " line; then the pending version is forgotten and the program asked to exit
// with 0. Called off by `ao_iniciar_outra_vez`, it leaves the version pending and the program running.
void instalacao_na_saida(Contexto& contexto, std::stop_token parar);

// A later start of the program handed over to this one (event-loop thread): an install at exit is
// called off (what it downloaded is kept for the next try), and the window comes back, made anew when
// it was closed, and forward.
void ao_iniciar_outra_vez(Contexto& contexto);

}  // namespace zozoza
