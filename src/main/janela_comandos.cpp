// Bringing the window forward, full screen, disconnecting this terminal and opening the panel.
#include "main/janela_comandos.hpp"

#include "base/identidade.hpp"
#include "main/janela_principal.hpp"
#include "main/lembrado.hpp"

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

void desconectar(Contexto& contexto, std::function<void(Status)> pronto) {
    auto* janela = janela_main(contexto);
    if (!janela) return pronto(erro(std::string(JANELA_NAO_ENCONTRADA)));
    auto pedido = janela->limpar_dados([&contexto, pronto](Status limpo) {
        // Data that may still be there must not be reported as gone.
        if (!limpo) return pronto(limpo);
        pronto(terminar_desconexao(contexto));
    });
    if (!pedido) pronto(pedido);
}

std::string endereco_painel(const std::string& painel, const std::optional<std::string>& destino) {
    if (destino == "adicionar-computador") return painel + "/pdv-terminais?adicionar=computador";
    return painel;
}

Status abrir_painel(Contexto& contexto, const std::optional<std::string>& destino) {
    return contexto.abrir_endereco(endereco_painel(contexto.config.painel, destino));
}

}  // namespace zozoza
