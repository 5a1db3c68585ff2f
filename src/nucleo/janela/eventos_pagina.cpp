// DOM events into the PDV web, sent only while the window shows it.
#include "nucleo/janela/eventos_pagina.hpp"

#include "base/identidade.hpp"
#include "nucleo/janela/janela_comandos.hpp"

namespace zozoza {

bool pdv_carregado(const std::optional<std::string>& endereco, const std::string& origem_pdv) {
    return endereco && endereco->starts_with(origem_pdv + "/");
}

bool pdv_carregado(plataforma::Janela& janela, const std::string& origem_pdv) {
    return pdv_carregado(janela.url_atual(), origem_pdv);
}

std::string script_evento(std::string_view nome, std::string_view detalhe) {
    return "window.dispatchEvent(new CustomEvent('" + std::string(nome) +
           "', { detail: " + std::string(detalhe) + " }))";
}

std::string script_ajuda(const std::string& email_suporte) {
    return "window.location.href = 'mailto:" + email_suporte + "?subject=Zozoza%20PDV'";
}

void enviar_evento_app(Contexto& contexto, const std::string& detalhe) {
    mostrar_janela(contexto);
    auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA));
    if (!janela) return;
    if (pdv_carregado(*janela, contexto.config.origem_pdv)) {
        // The two details are fixed words: nothing to escape.
        return janela->executar_script(script_evento(EVENTO_APP, "'" + detalhe + "'"));
    }
    if (detalhe == "ajuda") janela->executar_script(script_ajuda(contexto.config.email_suporte));
}

void despachar_evento(Contexto& contexto, std::string nome, std::string detalhe) {
    // The address is read when the event goes out, not when it was asked for.
    contexto.postador.postar([&contexto, nome = std::move(nome), detalhe = std::move(detalhe)] {
        auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA));
        if (!janela || !pdv_carregado(*janela, contexto.config.origem_pdv)) return;
        janela->executar_script(script_evento(nome, detalhe));
    });
}

}  // namespace zozoza
