// Start-up: one instance, settings, facilities, the shell and its window, then the event loop.
#include "main/inicio.hpp"

#include <iostream>
#include <optional>

#include "base/identidade.hpp"
#include "main/ativos.hpp"
#include "main/bandeja.hpp"
#include "main/comandos.hpp"
#include "main/configuracao.hpp"
#include "main/eventos_pagina.hpp"
#include "main/janela_comandos.hpp"
#include "main/janela_principal.hpp"
#include "main/lembrado.hpp"
#include "main/recuperacao.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/bandeja.hpp"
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
    o.processo_web_terminou = [&contexto](const std::string& rotulo) {
        if (contexto) processo_web_terminou(*contexto, rotulo);
    };
    o.evento_teste = [&contexto](const std::string& nome, const std::string& detalhe) {
        if (contexto) despachar_evento(*contexto, nome, detalhe);
    };
    return o;
}

}  // namespace

int iniciar(const std::vector<std::string>& argumentos) {
    auto config = carregar_configuracao();
    if (!config) return falha_fatal(config.erro());

    // Filled once the shell exists; the callbacks below only run from its event loop.
    std::optional<Contexto> contexto;
    auto instancia = plataforma::reivindicar_instancia(std::string(IDENTIFICADOR), argumentos,
                                                       [&contexto](std::vector<std::string>, std::string) {
                                                           if (contexto) mostrar_janela(*contexto);
                                                       });
    if (instancia == plataforma::Instancia::encaminhada) return 0;

    auto autostart = plataforma::criar_autostart(std::string(NOME), std::string(IDENTIFICADOR),
                                                 plataforma::caminho_executavel());
    auto shell = plataforma::criar_shell(opcoes_shell(*config, contexto));
    if (!shell) return falha_fatal(shell.erro());

    contexto.emplace(
        Contexto{**shell, *autostart, *config, caminho_lembrado(plataforma::pasta_dados_local())});
    contexto->recuperacao = std::make_shared<Recuperacao>();
    if (auto janela = criar_janela(*contexto); !janela) return falha_fatal(janela.erro());
    auto bandeja = criar_bandeja(*contexto, plataforma::criar_bandeja);
    if (!bandeja) return falha_fatal(bandeja.erro());

    return (*shell)->executar([](int) { return true; });
}

}  // namespace zozoza
