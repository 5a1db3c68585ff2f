// Installing an update: on the PDV web's request with progress events, or silently when the program exits.
#include "main/instalacao_atualizacao.hpp"

#include <limits>

#include "base/identidade.hpp"
#include "main/atualizador.hpp"
#include "main/eventos_pagina.hpp"
#include "main/verificacao_atualizacoes.hpp"

namespace zozoza {

std::atomic<bool> INSTALANDO{false};

std::uint32_t percentual(std::uint64_t recebido, std::uint64_t total) {
    if (total == 0) return 0;
    const double p = static_cast<double>(recebido) / static_cast<double>(total) * 100.0;
    constexpr auto maximo = std::numeric_limits<std::uint32_t>::max();
    if (!(p > 0)) return 0;
    if (p >= static_cast<double>(maximo)) return maximo;
    return static_cast<std::uint32_t>(p);
}

Status instalar(Contexto& contexto, bool emitir_progresso, std::stop_token parar) {
    auto* f = contexto.atualizacao;
    if (!f) return erro("the updater is not available");
    if (f->controle_inteligente_ativo()) return erro(std::string(TEXTO_CONTROLE_INTELIGENTE));
    if (INSTALANDO.exchange(true)) return sucesso();  // the running installation goes on alone
    struct Baixar {
        ~Baixar() { INSTALANDO.store(false); }
    } baixar;  // on every way out from here
    auto atualizador = construir_atualizador(contexto.config);
    if (!atualizador) return erro(atualizador.erro());
    auto achada = verificar(*atualizador, f->http, parar);
    if (!achada) return erro(achada.erro());
    if (!*achada) return erro(std::string(TEXTO_NENHUMA_ATUALIZACAO));
    std::uint64_t recebido = 0;
    auto ao_receber = [&](std::size_t tamanho, std::optional<std::uint64_t> total) {
        recebido += tamanho;
        if (emitir_progresso && total)
            despachar_evento(contexto, std::string(EVENTO_PROGRESSO),
                             std::to_string(percentual(recebido, *total)));
    };
    return baixar_e_instalar(*atualizador, **achada, *f, ao_receber, parar);
}

void instalar_atualizacao(Contexto& contexto, std::function<void(Status)> responder) {
    if (!contexto.atualizacao) return responder(erro("the updater is not available"));
    contexto.atualizacao->tarefas.iniciar(
        [&contexto, responder = std::move(responder)](std::stop_token parar) {
            responder(instalar(contexto, true, parar));
        });
}

bool ao_pedir_saida(Contexto& contexto, int) {
    auto* f = contexto.atualizacao;
    if (!f || !versao_pendente()) return true;
    if (INSTALANDO.load()) return true;  // a running installation is abandoned with the process
    if (f->controle_inteligente_ativo()) return true;
    if (auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA))) janela->esconder();
    f->tarefas.iniciar([&contexto](std::stop_token parar) { instalacao_na_saida(contexto, parar); });
    return false;
}

void instalacao_na_saida(Contexto& contexto, std::stop_token parar) {
    // A stop request means the program is ending anyway: a download cut short is no failure to report.
    if (auto instalado = instalar(contexto, false, parar); !instalado && !parar.stop_requested())
        relatar_falha_atualizacao(instalado.erro());
    definir_versao_pendente(std::nullopt);
    // The exit request reaches the handler again, which now finds nothing pending.
    contexto.shell.postar([&contexto] { contexto.shell.sair(0); });
}

}  // namespace zozoza
