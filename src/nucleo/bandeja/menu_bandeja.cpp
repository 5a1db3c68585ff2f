// The tray icon's menu: the model handed to the tray facility and the handler of its events.
#include "nucleo/bandeja/menu_bandeja.hpp"

#include "base/avisos.hpp"
#include "base/identidade.hpp"
#include "nucleo/janela/ativos.hpp"
#include "nucleo/bandeja/ao_ligar.hpp"
#include "nucleo/janela/eventos_pagina.hpp"
#include "nucleo/atualizacao/instalacao_atualizacao.hpp"
#include "nucleo/janela/janela_comandos.hpp"
#include "nucleo/tarefas.hpp"

namespace zozoza {
namespace {

using plataforma::ItemMenu;
using plataforma::TipoItem;

ItemMenu item(const char* id, const char* rotulo) {
    return ItemMenu{id, TipoItem::normal, rotulo, true, false};
}
ItemMenu separador() { return ItemMenu{"", TipoItem::separador, "", true, false}; }

}  // namespace

void copiar_relatorio(Contexto& contexto) {
    contexto.laco.exigir(__func__);
    if (!contexto.relatorio_suporte || !contexto.copiar_texto) return;
    // Listing the ports and reading the log block: made on a worker, handed to the clipboard on the loop.
    auto enviada = contexto.serial && contexto.serial->tarefas.enviar([&contexto] {
        contexto.postador.postar([&contexto, texto = contexto.relatorio_suporte()] {
            if (auto feito = contexto.copiar_texto(texto); !feito)
                avisar("suporte", "the support report could not be copied: " + feito.erro());
        });
    });
    if (!enviada) avisar("suporte", "the support report could not be made: no worker to make it on");
}

std::vector<ItemMenu> menu_bandeja(bool ao_ligar_marcado) {
    return {
        item("abrir", "Abrir o Zozoza PDV"),
        item("recarregar", "Recarregar o PDV"),
        item("tela-cheia", "Tela cheia (F11)"),
        ItemMenu{"ao-ligar", TipoItem::marcavel, "Abrir ao ligar o computador", true, ao_ligar_marcado},
        item("ajuda", "Pedir ajuda"),
        item("copiar-relatorio", "Copiar relatório para o suporte"),
        separador(),
        item("desconectar", "Desconectar este computador"),
        item("sair", "Sair do Zozoza PDV"),
        separador(),
        ItemMenu{"versao", TipoItem::normal, "Versão " + std::string(VERSAO), false, false},
    };
}

void tratar_menu(Contexto& contexto, const std::string& id, const plataforma::Ativacao& ativacao) {
    contexto.laco.exigir(__func__);
    const bool traz_a_janela = id == "abrir" || id == "recarregar" || id == "tela-cheia";
    if (traz_a_janela && !(ativacao.token.empty() && ativacao.id_inicio.empty())) {
        if (auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA))) janela->preparar_ativacao(ativacao);
    }
    if (id == "abrir") {
        // As a second start does: an install at exit that is still under way is called off.
        ao_iniciar_outra_vez(contexto);
    } else if (id == "recarregar") {
        recarregar_pdv(contexto);
    } else if (id == "tela-cheia") {
        alternar_tela_cheia(contexto);
        mostrar_janela(contexto);
    } else if (id == "ao-ligar") {
        // The mark follows the change through the slot; a failed change leaves both as they are.
        (void)definir_autostart(contexto, !autostart_ligado(contexto));
    } else if (id == "copiar-relatorio") {
        copiar_relatorio(contexto);
    } else if (id == "ajuda" || id == "desconectar") {
        enviar_evento_app(contexto, id);
    } else if (id == "sair") {
        contexto.shell.sair(0);
    }
}

Resultado<std::unique_ptr<plataforma::Bandeja>> criar_bandeja(Contexto& contexto,
                                                              const FabricaBandeja& criar) {
    plataforma::ConfigBandeja config;
    config.id = ID_BANDEJA;
    config.titulo = std::string(NOME);
    config.nome_icone = std::string(IDENTIFICADOR);
    config.icones_png = icones_aplicacao();
    if (config.icones_png.empty()) return erro("sem ícone");
    config.itens = menu_bandeja(autostart_ligado(contexto));
    // A click's token serves only the choice it came with.
    auto ativacao = std::make_shared<plataforma::Ativacao>();
    config.ao_receber_ativacao = [ativacao](const plataforma::Ativacao& recebida) { *ativacao = recebida; };
    config.ao_escolher = [&contexto, ativacao](const std::string& id) {
        tratar_menu(contexto, id, std::exchange(*ativacao, {}));
    };
    auto bandeja = criar(std::move(config));
    if (!bandeja) return bandeja;
    auto slot = std::make_shared<ItemAoLigar>();
    {
        Travado trava(slot->trava);  // not shared yet, but the analysis counts every access
        slot->marcar = [b = bandeja->get()](bool marcado) { b->marcar("ao-ligar", marcado); };
    }
    contexto.item_ao_ligar = std::move(slot);
    return bandeja;
}

}  // namespace zozoza
