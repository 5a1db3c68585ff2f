// The window `main`: creation in the profile the remembered record asks for, profiles, `abrir_pdv`, and
// the start page again when a load of the PDV web fails.
#include "nucleo/janela/janela_principal.hpp"

#include "base/identidade.hpp"
#include "nucleo/janela/recuperacao.hpp"

namespace zozoza {

plataforma::ConfigJanela config_janela(const Lembrado& lembrado) {
    plataforma::ConfigJanela c;
    c.rotulo = std::string(ROTULO_JANELA);
    c.titulo = std::string(NOME);
    c.url_inicial = std::string(PAGINA_INICIAL);
    c.tamanho = TAMANHO_INICIAL;
    c.minimo = lembrado.maximizado ? MINIMO_PDV : MINIMO_INICIO;
    c.maximizada = lembrado.maximizado;
    c.centralizada = true;
    return c;
}

Status criar_janela(Contexto& contexto) {
    return contexto.shell.criar_janela(config_janela(carregar_lembrado(contexto.caminho_lembrado)));
}

Status abrir_pdv(Contexto& contexto) {
    auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA));
    if (!janela) return erro(std::string(JANELA_NAO_ENCONTRADA));
    // After too many recoveries the start page stays up. Answered as done: a refusal would make the
    // start page go to the PDV web by itself.
    if (pdv_em_espera(contexto)) return sucesso();
    return janela->navegar(contexto.config.endereco_pdv());
}

bool mostra_pagina_local(plataforma::Janela& janela) {
    auto endereco = janela.url_atual();
    return endereco && endereco->starts_with(std::string(ORIGEM_LOCAL) + "/");
}

void carga_falhou(Contexto& contexto, const std::string& rotulo, const std::string& url) {
    if (rotulo != ROTULO_JANELA || url.starts_with(std::string(ORIGEM_LOCAL) + "/")) return;
    if (auto* janela = contexto.shell.janela(rotulo)) (void)janela->navegar(std::string(PAGINA_SEM_CONEXAO));
}

void perfil_pdv(Contexto& contexto) {
    auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA));
    if (!janela) return;
    janela->definir_minimo(MINIMO_PDV);
    janela->maximizar();
}

void perfil_inicio(Contexto& contexto) {
    auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA));
    if (!janela) return;
    janela->desmaximizar();
    janela->definir_minimo(MINIMO_INICIO);
    janela->definir_tamanho(TAMANHO_INICIAL);
    janela->centralizar();
}

}  // namespace zozoza
