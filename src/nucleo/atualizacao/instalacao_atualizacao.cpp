// Installing an update: on the PDV web's request with progress events, or silently when the program exits.
#include "nucleo/atualizacao/instalacao_atualizacao.hpp"

#include <limits>
#include <utility>

#include "base/identidade.hpp"
#include "nucleo/atualizacao/atualizacao.hpp"
#include "nucleo/janela/eventos_pagina.hpp"
#include "nucleo/janela/janela_comandos.hpp"
#include "nucleo/janela/janela_principal.hpp"
#include "nucleo/atualizacao/verificacao_atualizacoes.hpp"

namespace zozoza {

std::uint32_t percentual(std::uint64_t recebido, std::uint64_t total) {
    if (total == 0) return 0;
    const double p = static_cast<double>(recebido) / static_cast<double>(total) * 100.0;
    constexpr auto maximo = std::numeric_limits<std::uint32_t>::max();
    if (!(p > 0)) return 0;
    if (p >= static_cast<double>(maximo)) return maximo;
    return static_cast<std::uint32_t>(p);
}

namespace {

Status tentar_instalar(Contexto& contexto, bool emitir_progresso, std::stop_token parar,
                       std::chrono::steady_clock::time_point prazo, bool& registrada) {
    if (!contexto.atualizacao) return erro("the updater is not available");
    auto& a = contexto.atualizacao->get();
    const auto& f = a.facilidades();
    if (f.controle_inteligente_ativo()) return erro(std::string(TEXTO_CONTROLE_INTELIGENTE));
    if (!a.reservar_instalacao()) return sucesso();  // the running installation goes on alone
    struct Liberar {
        Atualizacao& a;
        ~Liberar() { a.liberar_instalacao(); }
    } liberar{a};  // on every way out from here
    auto atualizador = construir_atualizador(contexto.config);
    if (!atualizador) return erro(atualizador.erro());
    auto achada = verificar(*atualizador, f.http, parar, prazo);
    if (!achada) return erro(achada.erro());
    if (!*achada) return erro(std::string(TEXTO_NENHUMA_ATUALIZACAO));
    const auto versao = imprimir_versao((*achada)->versao);
    if (auto falha = a.estado().falha(); retida(falha, versao, std::chrono::system_clock::now()))
        return erro("the update to " + versao + " failed to install (" + falha->motivo + "); it is offered again after " +
                    fim_da_retencao(*falha));
    // One event per whole percent: a host sending one byte at a time must not flood the page.
    std::optional<std::uint32_t> ultimo;
    auto ao_progredir = [&](std::uint64_t recebido, std::optional<std::uint64_t> total) {
        if (!emitir_progresso || !total) return;
        const auto p = percentual(recebido, *total);
        if (std::exchange(ultimo, p) == p) return;
        despachar_evento(contexto, std::string(EVENTO_PROGRESSO), std::to_string(p));
    };
    bool definitiva = false;
    auto feito = baixar_e_instalar(*atualizador, **achada, f, ao_progredir, parar, prazo, &definitiva);
    if (!feito && definitiva && !parar.stop_requested()) {
        registrar_falha_instalacao(contexto, {versao, std::chrono::system_clock::now(), feito.erro()}, false);
        registrada = true;
    }
    return feito;
}

}  // namespace

void registrar_falha_instalacao(Contexto& contexto, const FalhaAtualizacao& falha, bool avisar_depois) {
    if (!contexto.atualizacao) return;
    auto& a = contexto.atualizacao->get();
    const auto& f = a.facilidades();
    relatar_falha_atualizacao("the update to " + falha.versao + " failed: " + falha.motivo +
                              "; it is not offered again before " + fim_da_retencao(falha));
    if (!f.arquivo_falha.empty()) {
        if (auto gravada = salvar_falha(f.arquivo_falha, falha); !gravada)
            relatar_falha_atualizacao("cannot record the failed update in " + f.arquivo_falha.string() + ": " +
                                      gravada.erro());
    }
    a.estado().definir_versao_pendente(std::nullopt);
    a.estado().definir_falha(falha, avisar_depois);
    if (!avisar_depois) despachar_evento(contexto, std::string(EVENTO_ATUALIZACAO_FALHOU), detalhe_falha(falha));
}

void avisar_falha_pendente(Contexto& contexto) {
    if (!contexto.atualizacao) return;
    if (auto falha = contexto.atualizacao->get().estado().tomar_aviso_falha())
        despachar_evento(contexto, std::string(EVENTO_ATUALIZACAO_FALHOU), detalhe_falha(*falha));
}

Status instalar(Contexto& contexto, bool emitir_progresso, std::stop_token parar,
                std::chrono::steady_clock::time_point prazo) {
    bool registrada = false;
    auto feito = tentar_instalar(contexto, emitir_progresso, parar, prazo, registrada);
    // Every failure in the log, whoever started the install; a stop request means the program is ending,
    // and a download cut short then is no failure.
    if (!feito && !registrada && !parar.stop_requested()) relatar_falha_atualizacao(feito.erro());
    return feito;
}

void instalar_atualizacao(Contexto& contexto, UmaVez<void(Status)> responder) {
    if (!contexto.atualizacao) return std::move(responder)(erro("the updater is not available"));
    // The task owns the one answer. One that cannot start (the program ending, no thread to be had) is
    // dropped unrun, and the bridge settles the dropped answer, as it does a worker's refused job.
    auto iniciada = contexto.atualizacao->get().iniciar_tarefa(
        [&contexto, r = std::move(responder)](std::stop_token parar) mutable {
            std::move(r)(instalar(contexto, true, parar, std::chrono::steady_clock::now() + PRAZO_DOWNLOAD));
        },
        "the update installation");
    if (!iniciada) relatar_falha_atualizacao(iniciada.erro());
}

bool ao_pedir_saida(Contexto& contexto, int) {
    if (!contexto.atualizacao) return true;
    auto& a = contexto.atualizacao->get();
    if (!a.estado().versao_pendente()) return true;
    auto esconder = [&contexto] {
        if (auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA))) janela->esconder();
    };
    switch (a.pedir_saida()) {
        case Atualizacao::Saida::cancelada:
            // An install at exit called off by a later start and still winding down: the exit is asked
            // again once it has, and then installs afresh.
            esconder();
            return false;
        case Atualizacao::Saida::em_curso:
            return true;  // one install at exit at a time
        case Atualizacao::Saida::nenhuma:
            break;
    }
    if (a.instalando()) return true;  // a running installation is abandoned with the process
    if (a.facilidades().controle_inteligente_ativo()) return true;
    a.reservar_saida();
    auto iniciada = a.iniciar_tarefa(
        [&contexto](std::stop_token parar) { instalacao_na_saida(contexto, parar); },
        "the update installation at exit");
    if (!iniciada) {  // no thread to install on: leave as asked
        a.soltar_saida();
        return true;
    }
    esconder();
    return false;
}

void instalacao_na_saida(Contexto& contexto, std::stop_token parar) {
    auto& a = contexto.atualizacao->get();
    std::stop_source juntos;  // the program ending, or a later start taking the window back
    const std::stop_token cancelado = a.token_saida();
    std::stop_callback ao_parar(parar, [&] { juntos.request_stop(); });
    std::stop_callback ao_cancelar(cancelado, [&] { juntos.request_stop(); });
    a.facilidades().fechar_portas();  // a port left open would stay locked for as long as the install takes
    const auto prazo = std::chrono::steady_clock::now() + a.facilidades().prazo_saida;
    auto instalado = instalar(contexto, false, juntos.get_token(), prazo);
    const bool sair_de_novo = a.terminar_saida();
    // Called off by a later start: the window is back and the update stays pending for the next exit,
    // which may have come already.
    if (cancelado.stop_requested()) {
        if (sair_de_novo) contexto.postador.postar([&contexto] { contexto.shell.sair(0); });
        return;
    }
    (void)instalado;  // reported by `instalar`; the exit goes on either way
    a.estado().definir_versao_pendente(std::nullopt);
    // The exit request reaches the handler again, which now finds nothing pending.
    contexto.postador.postar([&contexto] { contexto.shell.sair(0); });
}

void ao_iniciar_outra_vez(Contexto& contexto) {
    if (contexto.atualizacao) contexto.atualizacao->get().cancelar_saida();
    // The window was closed to exit: a new one, as at start.
    if (!contexto.shell.janela(std::string(ROTULO_JANELA))) (void)criar_janela(contexto);
    mostrar_janela(contexto);
}

}  // namespace zozoza
