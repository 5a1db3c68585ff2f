// The update check task, the pending version it records and its announcement to the PDV web.
#include "nucleo/atualizacao/verificacao_atualizacoes.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "nucleo/atualizacao/atualizacao.hpp"
#include "nucleo/janela/eventos_pagina.hpp"
#include "nucleo/janela/prazos.hpp"

namespace zozoza {

void relatar_falha_atualizacao(std::string_view texto) {
    std::string linha = "[updater] " + std::string(texto);
    std::replace(linha.begin(), linha.end(), '\n', ' ');
    std::cerr << (linha + "\n") << std::flush;  // one write, so lines of two threads never interleave
}

void passe_verificacao(Contexto& contexto, std::stop_token parar) {
    auto atualizador = construir_atualizador(contexto.config);
    if (!atualizador || !contexto.atualizacao) return;  // no updater this pass: nothing to report
    auto& atualizacao = contexto.atualizacao->get();
    auto achada = verificar(*atualizador, atualizacao.facilidades().http, parar);
    if (!achada) {
        if (!parar.stop_requested()) relatar_falha_atualizacao(achada.erro());
        return;
    }
    auto& estado = atualizacao.estado();
    if (!*achada) return estado.definir_versao_pendente(std::nullopt);
    // The updater's own printing: only digits, letters, '.', '-' and '+', so it is a safe script string.
    auto versao = imprimir_versao((*achada)->versao);
    if (auto falha = estado.falha(); retida(falha, versao, std::chrono::system_clock::now())) {
        relatar_falha_atualizacao(versao + " is not offered before " + fim_da_retencao(*falha) +
                                  ": its install failed: " + falha->motivo);
        return estado.definir_versao_pendente(std::nullopt);
    }
    estado.definir_versao_pendente(versao);
    despachar_evento(contexto, std::string(EVENTO_ATUALIZACAO), "\"" + versao + "\"");
}

std::chrono::seconds intervalo_verificacao() {
    auto s = valor_de_teste("ZOZOZA_INTERVALO_ATUALIZACAO");
    return s ? std::chrono::seconds(*s) : INTERVALO_VERIFICACAO;
}

std::chrono::seconds prazo_instalacao_saida() {
    auto s = valor_de_teste("ZOZOZA_PRAZO_INSTALACAO_SAIDA");
    return s ? std::chrono::seconds(*s) : PRAZO_INSTALACAO_SAIDA;
}

std::uint64_t limite_instalador() {
    auto b = valor_de_teste("ZOZOZA_LIMITE_INSTALADOR");
    return b ? static_cast<std::uint64_t>(*b) : LIMITE_INSTALADOR;
}

void verificar_atualizacoes(Contexto& contexto, std::stop_token parar) {
    // Said once, so that a technician asking why no update arrives reads it in the first lines.
    if (auto atualizador = construir_atualizador(contexto.config); !atualizador)
        return relatar_falha_atualizacao("update checks are off: " + atualizador.erro());
    std::mutex mutex;
    std::condition_variable_any acordar;
    const auto intervalo =
        contexto.atualizacao ? contexto.atualizacao->get().facilidades().intervalo : INTERVALO_VERIFICACAO;
    while (!parar.stop_requested()) {
        // A pass that throws is reported like a failed check; the next one still comes.
        try {
            passe_verificacao(contexto, parar);
        } catch (const std::exception& e) {
            relatar_falha_atualizacao(std::string("the update check failed: ") + e.what());
        }
        std::unique_lock trava(mutex);
        // Six hours from the end of this pass; a stop request wakes it at once.
        acordar.wait_for(trava, parar, intervalo, [] { return false; });
    }
}

}  // namespace zozoza
