// Start-up: one instance, settings, facilities, the shell and its window, then the event loop.
#include "main/inicio.hpp"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "base/identidade.hpp"
#include "main/ativos.hpp"
#include "main/atualizador.hpp"
#include "main/comandos.hpp"
#include "main/configuracao.hpp"
#include "main/instalacao_atualizacao.hpp"
#include "main/janela_comandos.hpp"
#include "main/janela_principal.hpp"
#include "main/lembrado.hpp"
#include "main/verificacao_atualizacoes.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/controle_inteligente.hpp"
#include "plataforma/http.hpp"
#include "plataforma/instalador.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/pasta_dados.hpp"
#include "plataforma/shell.hpp"

namespace zozoza {
namespace {

int falha_fatal(const std::string& causa) {
    std::cerr << "error while building " << NOME << ": " << causa << std::endl;
    return 1;
}

plataforma::OpcoesShell opcoes_shell(const Configuracao& config, std::optional<Contexto>& contexto) {
    plataforma::OpcoesShell o;
    o.servir_ativo = [config](const std::string& caminho) -> std::optional<plataforma::Ativo> {
        auto pagina = servir_pagina(caminho, config);
        if (!pagina) return std::nullopt;
        return plataforma::Ativo{std::move(pagina->conteudo), std::move(pagina->tipo_mime)};
    };
    o.script_ponte = script_ponte();
    o.icones_png = icones_aplicacao();
    o.tratar_chamada = [&contexto](const plataforma::Chamada& chamada, plataforma::Responder responder) {
        if (!contexto) return responder({false, "\"" + std::string(JANELA_NAO_ENCONTRADA) + "\""});
        tratar_chamada(*contexto, chamada, std::move(responder));
    };
    o.certificados = config.certificados;
    return o;
}

// The installer has started: end at once, as the installer may already be replacing this program.
[[noreturn]] void encerrar_agora(int codigo) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(codigo);
}

}  // namespace

int iniciar(const std::vector<std::string>& argumentos) {
    // Read before anything else: an installer may replace the file while this process runs.
    const auto executavel = plataforma::caminho_executavel();
    auto config = carregar_configuracao();
    if (!config) return falha_fatal(config.erro());

    // Filled once the shell exists; the callbacks below only run from its event loop.
    std::optional<Contexto> contexto;
    auto instancia = plataforma::reivindicar_instancia(std::string(IDENTIFICADOR), argumentos,
                                                       [&contexto](std::vector<std::string>, std::string) {
                                                           if (contexto) mostrar_janela(*contexto);
                                                       });
    if (instancia == plataforma::Instancia::encaminhada) return 0;

    auto autostart = plataforma::criar_autostart(std::string(NOME), std::string(IDENTIFICADOR), executavel);
    auto shell = plataforma::criar_shell(opcoes_shell(*config, contexto));
    if (!shell) return falha_fatal(shell.erro());
    auto http = plataforma::criar_http(config->certificados);
    // Declared after the shell and the context, so its tasks are stopped and joined before they go.
    FacilidadesAtualizacao atualizacao{*http,
                                       plataforma::controle_inteligente_ativo,
                                       plataforma::liberar_instancia,
                                       plataforma::iniciar_instalador,
                                       encerrar_agora,
                                       intervalo_verificacao()};

    contexto.emplace(Contexto{**shell, *autostart, *config, caminho_lembrado(plataforma::pasta_dados_local()),
                              &atualizacao});
    if (auto janela = criar_janela(*contexto); !janela) return falha_fatal(janela.erro());
    atualizacao.tarefas.iniciar(
        [&contexto](std::stop_token parar) { verificar_atualizacoes(*contexto, parar); });

    const int status =
        (*shell)->executar([&contexto](int codigo) { return ao_pedir_saida(*contexto, codigo); });
    atualizacao.tarefas.parar();
    return status;
}

}  // namespace zozoza
