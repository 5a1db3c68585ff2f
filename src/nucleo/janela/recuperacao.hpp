// Bringing the window back when its web content process dies or hangs: the start page again, a few
// times at most.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

#include "base/geracao.hpp"

#include "nucleo/contexto.hpp"

namespace zozoza {

using Relogio = std::chrono::steady_clock;

inline constexpr std::size_t MAXIMO_RECUPERACOES = 3;
inline constexpr std::chrono::minutes PERIODO_RECUPERACOES{5};

// The automatic recoveries made in the last period.
struct HistoricoRecuperacoes {
    std::deque<Relogio::time_point> feitas;

    // True, and counted, when fewer than the maximum were made in the period up to `agora`.
    bool permitir(Relogio::time_point agora);
    // When the oldest counted recovery leaves the period and another is allowed.
    Relogio::time_point proxima_vaga() const;
};

// Event-loop thread only, like everything that touches it (checked through `Contexto::laco`).
struct Recuperacao {
    HistoricoRecuperacoes historico;
    std::function<Relogio::time_point()> agora = Relogio::now;
    // Past the limit the start page stays up: `abrir_pdv` leaves the window where it is.
    bool em_espera = false;
    Geracao geracao;  // a timer of an earlier hold finds its mark stale and does nothing
};

// The shell's report that the web content process of window `rotulo` ended abnormally.
void processo_web_terminou(Contexto& contexto, const std::string& rotulo);
// The shell's report that the page of window `rotulo` does not answer. When it did not take a
// navigation or reload the program asked for, its process is ended and the start page opened at once
// (someone asked; no limit). When it has not answered for long, its process is ended and the recovery
// above follows, within its limit.
void pagina_sem_resposta(Contexto& contexto, const std::string& rotulo, plataforma::SemResposta motivo);
// Ends the page's process and opens the start page, which reaches the PDV web again by itself.
void reiniciar_pagina(plataforma::Janela& janela);
// True while the start page is held after too many recoveries.
bool pdv_em_espera(const Contexto& contexto);
// The operator asked for the PDV again ("Recarregar o PDV"): the hold ends.
void liberar_espera(Contexto& contexto);

}  // namespace zozoza
