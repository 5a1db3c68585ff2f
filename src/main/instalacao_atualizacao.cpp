// Installing an update: on the PDV web's request with progress events, or silently when the program exits.
#include "main/instalacao_atualizacao.hpp"

#include <limits>
#include <memory>
#include <utility>

#include "base/identidade.hpp"
#include "main/atualizador.hpp"
#include "main/eventos_pagina.hpp"
#include "main/janela_comandos.hpp"
#include "main/janela_principal.hpp"
#include "main/verificacao_atualizacoes.hpp"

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
    auto* f = contexto.atualizacao;
    if (!f) return erro("the updater is not available");
    if (f->controle_inteligente_ativo()) return erro(std::string(TEXTO_CONTROLE_INTELIGENTE));
    auto& instalando = f->estado.instalando;
    if (instalando.exchange(true)) return sucesso();  // the running installation goes on alone
    struct Baixar {
        std::atomic<bool>& instalando;
        ~Baixar() { instalando.store(false); }
    } baixar{instalando};  // on every way out from here
    auto atualizador = construir_atualizador(contexto.config);
    if (!atualizador) return erro(atualizador.erro());
    auto achada = verificar(*atualizador, f->http, parar, prazo);
    if (!achada) return erro(achada.erro());
    if (!*achada) return erro(std::string(TEXTO_NENHUMA_ATUALIZACAO));
    const auto versao = imprimir_versao((*achada)->versao);
    if (auto falha = f->estado.falha(); retida(falha, versao, std::chrono::system_clock::now()))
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
    auto feito = baixar_e_instalar(*atualizador, **achada, *f, ao_progredir, parar, prazo, &definitiva);
    if (!feito && definitiva && !parar.stop_requested()) {
        registrar_falha_instalacao(contexto, {versao, std::chrono::system_clock::now(), feito.erro()}, false);
        registrada = true;
    }
    return feito;
}

}  // namespace

void registrar_falha_instalacao(Contexto& contexto, const FalhaAtualizacao& falha, bool avisar_depois) {
    auto* f = contexto.atualizacao;
    if (!f) return;
    relatar_falha_atualizacao("the update to " + falha.versao + " failed: " + falha.motivo +
                              "; it is not offered again before " + fim_da_retencao(falha));
    if (!f->arquivo_falha.empty()) {
        if (auto gravada = salvar_falha(f->arquivo_falha, falha); !gravada)
            relatar_falha_atualizacao("cannot record the failed update in " + f->arquivo_falha.string() + ": " +
                                      gravada.erro());
    }
    f->estado.definir_versao_pendente(std::nullopt);
    f->estado.definir_falha(falha, avisar_depois);
    if (!avisar_depois) despachar_evento(contexto, std::string(EVENTO_ATUALIZACAO_FALHOU), detalhe_falha(falha));
}

void avisar_falha_pendente(Contexto& contexto) {
    if (!contexto.atualizacao) return;
    if (auto falha = contexto.atualizacao->estado.tomar_aviso_falha())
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
    // The task list takes a copyable task; the one answer stays here when no task starts.
    auto r = std::make_shared<UmaVez<void(Status)>>(std::move(responder));
    auto iniciada = contexto.atualizacao->tarefas.iniciar(
        [&contexto, r](std::stop_token parar) {
            std::move(*r)(instalar(contexto, true, parar, std::chrono::steady_clock::now() + PRAZO_DOWNLOAD));
        },
        "the update installation");
    if (!iniciada) std::move(*r)(erro(iniciada.erro()));
}

bool ao_pedir_saida(Contexto& contexto, int) {
    auto* f = contexto.atualizacao;
    if (!f || !f->estado.versao_pendente()) return true;
    {
        std::lock_guard trava(f->mutex_saida);
        // An install at exit called off by a later start and still winding down: the exit is asked
        // again once it has, and then installs afresh.
        if (f->cancelar_saida && f->cancelar_saida->stop_requested()) {
            f->sair_depois = true;
            if (auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA))) janela->esconder();
            return false;
        }
        if (f->cancelar_saida) return true;  // one install at exit at a time
    }
    if (f->estado.instalando.load()) return true;  // a running installation is abandoned with the process
    if (f->controle_inteligente_ativo()) return true;
    {
        std::lock_guard trava(f->mutex_saida);
        f->cancelar_saida.emplace();
    }
    auto iniciada =
        f->tarefas.iniciar([&contexto](std::stop_token parar) { instalacao_na_saida(contexto, parar); },
                           "the update installation at exit");
    if (!iniciada) {  // no thread to install on: leave as asked
        std::lock_guard trava(f->mutex_saida);
        f->cancelar_saida.reset();
        return true;
    }
    if (auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA))) janela->esconder();
    return false;
}

void instalacao_na_saida(Contexto& contexto, std::stop_token parar) {
    auto* f = contexto.atualizacao;
    std::stop_source juntos;  // the program ending, or a later start taking the window back
    std::stop_token cancelado;
    {
        std::lock_guard trava(f->mutex_saida);
        if (!f->cancelar_saida) f->cancelar_saida.emplace();
        cancelado = f->cancelar_saida->get_token();
    }
    std::stop_callback ao_parar(parar, [&] { juntos.request_stop(); });
    std::stop_callback ao_cancelar(cancelado, [&] { juntos.request_stop(); });
    f->fechar_portas();  // a port left open would stay locked for as long as the install takes
    const auto prazo = std::chrono::steady_clock::now() + f->prazo_saida;
    auto instalado = instalar(contexto, false, juntos.get_token(), prazo);
    bool sair_de_novo = false;
    {
        std::lock_guard trava(f->mutex_saida);
        f->cancelar_saida.reset();
        sair_de_novo = std::exchange(f->sair_depois, false);
    }
    // Called off by a later start: the window is back and the update stays pending for the next exit,
    // which may have come already.
    if (cancelado.stop_requested()) {
        if (sair_de_novo) contexto.postador.postar([&contexto] { contexto.shell.sair(0); });
        return;
    }
    (void)instalado;  // reported by `instalar`; the exit goes on either way
    f->estado.definir_versao_pendente(std::nullopt);
    // The exit request reaches the handler again, which now finds nothing pending.
    contexto.postador.postar([&contexto] { contexto.shell.sair(0); });
}

void ao_iniciar_outra_vez(Contexto& contexto) {
    if (auto* f = contexto.atualizacao) {
        std::lock_guard trava(f->mutex_saida);
        if (f->cancelar_saida) f->cancelar_saida->request_stop();
        f->sair_depois = false;  // a start after that exit wants the window, not the exit
    }
    // The window was closed to exit: a new one, as at start.
    if (!contexto.shell.janela(std::string(ROTULO_JANELA))) (void)criar_janela(contexto);
    mostrar_janela(contexto);
}

}  // namespace zozoza
