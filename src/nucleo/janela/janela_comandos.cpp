// Bringing the window forward, full screen, disconnecting this terminal and opening the panel.
#include "nucleo/janela/janela_comandos.hpp"

#include <utility>

#include "base/identidade.hpp"
#include "nucleo/janela/janela_principal.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "nucleo/janela/recuperacao.hpp"

namespace zozoza {
namespace {

plataforma::Janela* janela_main(Contexto& contexto) {
    return contexto.shell.janela(std::string(ROTULO_JANELA));
}

// The steps after the browsing data is gone, so the PDV web's next request carries no cookie.
Status terminar_desconexao(Contexto& contexto) {
    // Looked up again: the window may have closed while the data was being cleared.
    auto* janela = janela_main(contexto);
    if (!janela) return erro(std::string(JANELA_NAO_ENCONTRADA));
    salvar_lembrado(contexto.caminho_lembrado, Lembrado{});
    perfil_inicio(contexto);
    return janela->navegar(contexto.config.endereco_pdv());
}

// The page has been left: nothing of the PDV web runs that could write again what is cleared now.
void limpar_e_terminar(Contexto& contexto, UmaVez<void(Status)> pronto) {
    auto* janela = janela_main(contexto);
    if (!janela) return std::move(pronto)(erro(std::string(JANELA_NAO_ENCONTRADA)));
    janela->limpar_dados([&contexto, pronto = std::move(pronto)](Status limpo) mutable {
        // Data that may still be there must not be reported as gone, and a failed clearing leaves the
        // terminal as it was: its PDV web again, not a blank window.
        if (!limpo) {
            if (auto* j = janela_main(contexto)) (void)j->navegar(contexto.config.endereco_pdv());
            return std::move(pronto)(std::move(limpo));
        }
        std::move(pronto)(terminar_desconexao(contexto));
    });
}

}  // namespace

void mostrar_janela(Contexto& contexto) {
    auto* janela = janela_main(contexto);
    if (!janela) return;
    janela->mostrar();
    janela->desminimizar();
    janela->focar();
}

void alternar_tela_cheia(Contexto& contexto) {
    auto* janela = janela_main(contexto);
    if (!janela) return;
    auto agora = janela->em_tela_cheia();
    janela->definir_tela_cheia(agora ? !*agora : true);
}

void desconectar(Contexto& contexto, UmaVez<void(Status)> conclusao) {
    auto* janela = janela_main(contexto);
    if (!janela) return std::move(conclusao)(erro(std::string(JANELA_NAO_ENCONTRADA)));
    // A timer of the page, a frame in it or a response to it would otherwise write again, during
    // the clearing, what the clearing removes.
    janela->sair_da_pagina([&contexto, pronto = std::move(conclusao)](Status saiu) mutable {
        // Another navigation replaced the blank page, or the process ended: nothing was cleared.
        if (!saiu) return std::move(pronto)(std::move(saiu));
        limpar_e_terminar(contexto, std::move(pronto));
    });
}

void recarregar_pdv(Contexto& contexto) {
    // The operator asks for the PDV web: a start page held after too many recoveries may go on.
    liberar_espera(contexto);
    if (auto* janela = janela_main(contexto)) {
        const bool sem_pagina = !janela->url_atual() || janela->url_atual() == "about:blank";
        if (!janela->responde()) {
            reiniciar_pagina(*janela);
        } else if (sem_pagina || mostra_pagina_local(*janela)) {
            // A fresh start page: a new attempt now, not the no-connection screen's countdown.
            (void)janela->navegar(std::string(PAGINA_INICIAL));
        } else {
            janela->recarregar();
        }
    }
    mostrar_janela(contexto);
}

void tratar_atalho(Contexto& contexto, const std::string& rotulo, plataforma::Atalho atalho) {
    if (rotulo != ROTULO_JANELA) return;
    if (atalho == plataforma::Atalho::tela_cheia) alternar_tela_cheia(contexto);
}

std::string endereco_painel(const std::string& painel, const std::optional<std::string>& destino) {
    if (destino == "adicionar-computador") return painel + "/pdv-terminais?adicionar=computador";
    return painel;
}

Status abrir_painel(Contexto& contexto, const std::optional<std::string>& destino) {
    return contexto.abrir_endereco(endereco_painel(contexto.config.painel, destino));
}

}  // namespace zozoza
