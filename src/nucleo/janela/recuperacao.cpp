// Recovery from a dead or hung web content process: the window goes back to the start page, which
// reaches the PDV web again by itself, at most three times in any five minutes.
#include "nucleo/janela/recuperacao.hpp"

#include <algorithm>

#include "base/avisos.hpp"
#include "base/identidade.hpp"

namespace zozoza {
namespace {

void fim_da_espera(Contexto& contexto, Geracao::Marca geracao) {
    contexto.laco.exigir(__func__);
    auto& r = *contexto.recuperacao;
    if (!r.em_espera || !r.geracao.vale(geracao)) return;
    r.em_espera = false;
    // A fresh start page probes the PDV web and moves on to it; that is a recovery like the others.
    r.historico.permitir(r.agora());
    if (auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA)))
        (void)janela->navegar(std::string(PAGINA_INICIAL));
}

void avisar_espera(std::chrono::milliseconds espera) {
    avisar("recuperacao", "held on the start page: " + std::to_string(MAXIMO_RECUPERACOES) +
                              " recoveries in the last " +
                              std::to_string(std::chrono::duration_cast<std::chrono::minutes>(PERIODO_RECUPERACOES).count()) +
                              " minutes; the PDV web again in " +
                              std::to_string(std::chrono::ceil<std::chrono::seconds>(espera).count()) + " s");
}

}  // namespace

std::shared_ptr<Recuperacao> nova_recuperacao() { return std::make_shared<Recuperacao>(); }

bool HistoricoRecuperacoes::permitir(Relogio::time_point agora) {
    while (!feitas.empty() && agora - feitas.front() >= PERIODO_RECUPERACOES) feitas.pop_front();
    if (feitas.size() >= MAXIMO_RECUPERACOES) return false;
    feitas.push_back(agora);
    return true;
}

Relogio::time_point HistoricoRecuperacoes::proxima_vaga() const {
    if (feitas.size() < MAXIMO_RECUPERACOES) return Relogio::time_point::min();
    return feitas[feitas.size() - MAXIMO_RECUPERACOES] + PERIODO_RECUPERACOES;
}

void processo_web_terminou(Contexto& contexto, const std::string& rotulo) {
    contexto.laco.exigir(__func__);
    if (rotulo != ROTULO_JANELA) return;
    auto* janela = contexto.shell.janela(rotulo);
    if (!janela) return;
    // A dead page shows nothing: the start page is what the operator sees, held or not.
    (void)janela->navegar(std::string(PAGINA_INICIAL));
    auto& r = *contexto.recuperacao;
    if (r.em_espera) return;  // already held; its timer stands
    const auto agora = r.agora();
    if (r.historico.permitir(agora)) {
        avisar("recuperacao", "back to the start page, which opens the PDV web again");
        return;
    }
    r.em_espera = true;
    const auto geracao = r.geracao.nova();
    auto espera = std::chrono::ceil<std::chrono::milliseconds>(r.historico.proxima_vaga() - agora);
    avisar_espera(espera);
    contexto.postador.postar_apos(std::max(espera, std::chrono::milliseconds(0)),
                               [&contexto, geracao] { fim_da_espera(contexto, geracao); });
}

void reiniciar_pagina(plataforma::Janela& janela) {
    // A hung process takes no navigation: it goes first, and the load starts a new one.
    janela.encerrar_processo();
    (void)janela.navegar(std::string(PAGINA_INICIAL));
}

void pagina_sem_resposta(Contexto& contexto, const std::string& rotulo, plataforma::SemResposta motivo) {
    contexto.laco.exigir(__func__);
    if (rotulo != ROTULO_JANELA) return;
    auto* janela = contexto.shell.janela(rotulo);
    if (!janela) return;
    if (motivo == plataforma::SemResposta::pedido) {
        avisar("pagina", "a reload was asked while the page was not answering: its web process is ended");
        return reiniciar_pagina(*janela);
    }
    avisar("pagina", "the page stopped answering (hung): its web process is ended");
    // Killed through the API, so the shell does not report the death: counted here as one.
    janela->encerrar_processo();
    processo_web_terminou(contexto, rotulo);
}

bool pdv_em_espera(const Contexto& contexto) {
    contexto.laco.exigir(__func__);
    return contexto.recuperacao->em_espera;
}

void liberar_espera(Contexto& contexto) {
    contexto.laco.exigir(__func__);
    contexto.recuperacao->em_espera = false;
    contexto.recuperacao->geracao.invalidar();
}

}  // namespace zozoza
