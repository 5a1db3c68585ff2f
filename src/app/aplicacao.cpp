// The one owner of the program's parts: start-up in the order of its members, shutdown in reverse.
#include "app/aplicacao.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "base/avisos.hpp"
#include "base/identidade.hpp"
#include "nucleo/diario/diario.hpp"
#include "nucleo/janela/ativos.hpp"
#include "nucleo/ponte/comandos.hpp"
#include "nucleo/ponte/enderecos_externos.hpp"
#include "nucleo/janela/eventos_pagina.hpp"
#include "app/fontes_diagnostico.hpp"
#include "nucleo/atualizacao/instalacao_atualizacao.hpp"
#include "nucleo/janela/janela_comandos.hpp"
#include "nucleo/janela/janela_principal.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "nucleo/bandeja/menu_bandeja.hpp"
#include "nucleo/ponte/politica_acesso.hpp"
#include "nucleo/janela/recuperacao.hpp"
#include "nucleo/diario/relato_inicio.hpp"
#include "nucleo/atualizacao/verificacao_atualizacoes.hpp"
#include "plataforma/area_transferencia.hpp"
#include "plataforma/controle_inteligente.hpp"
#include "plataforma/instalador.hpp"
#include "plataforma/pasta_dados.hpp"

namespace zozoza {
namespace {

// A part that could not be built; only `montar` sees it, as the error it returns.
struct FalhaMontagem {
    std::string causa;
};

template <class T>
T exigir(Resultado<T> r) {
    if (!r) throw FalhaMontagem{r.erro()};
    return std::move(*r);
}

// The installer has started: end at once, as the installer may already be replacing this program.
[[noreturn]] void encerrar_agora(int codigo) {
    resumir_avisos();
    std::cout.flush();
    std::cerr.flush();
    // No destructor runs past here: the log's queue is written first, or its last lines are lost. The
    // end is told as main tells a normal one, so the log never shows a start without its end.
    registrar_no_diario_do_processo("ended with status " + std::to_string(codigo) +
                                    " as the update's installer starts");
    esvaziar_diario_do_processo();
    std::_Exit(codigo);
}

// An installer that did not start: this process is the running instance again.
void retomar_instancia() {
    if (!plataforma::retomar_instancia())
        relatar_falha_atualizacao("another start took the instance lock while the installer was starting");
}

// Beside the web view's cache, private like it; the data folder where there is no cache folder.
std::filesystem::path pasta_download() {
    auto base = plataforma::pasta_cache_local();
    if (!base) base = plataforma::pasta_dados_local();
    return base ? *base / std::string(IDENTIFICADOR) / "atualizacao" : std::filesystem::path();
}

// A failed install's record: in the data folder, which outlives the cache, beside the remembered terminal.
std::filesystem::path arquivo_falha() {
    auto base = plataforma::pasta_dados_local();
    return base ? *base / std::string(IDENTIFICADOR) / std::string(ARQUIVO_FALHA) : std::filesystem::path();
}

}  // namespace

void Encaminhamento::entregar(plataforma::MensagemInstancia mensagem) {
    Travado guarda(trava_);
    if (destino_) destino_(std::move(mensagem));
}

void Encaminhamento::ligar(std::function<void(plataforma::MensagemInstancia)> destino) {
    Travado guarda(trava_);
    destino_ = std::move(destino);
}

Resultado<std::unique_ptr<Aplicacao>> Aplicacao::montar(Configuracao config,
                                                        const std::string& executavel,
                                                        Encaminhamento& encaminhamento,
                                                        std::optional<FalhaAtualizacao> falha_relatada) {
    try {
        return std::unique_ptr<Aplicacao>(
            new Aplicacao(std::move(config), executavel, encaminhamento, std::move(falha_relatada)));
    } catch (const FalhaMontagem& falha) {
        return erro(falha.causa);
    }
}

Aplicacao::Aplicacao(Configuracao config, const std::string& executavel,
                     Encaminhamento& encaminhamento, std::optional<FalhaAtualizacao> falha_relatada)
    : config_(std::move(config)),
      falha_relatada_(std::move(falha_relatada)),
      autostart_(plataforma::criar_autostart(std::string(NOME), std::string(IDENTIFICADOR), executavel)),
      dispositivos_(plataforma::criar_dispositivos_serial()),
      portas_(*dispositivos_),
      shell_(exigir(plataforma::criar_shell(opcoes_shell()))),
      http_(plataforma::criar_http(config_.certificados)),
      atualizacao_(FacilidadesAtualizacao{
          .http = *http_,
          .controle_inteligente_ativo = plataforma::controle_inteligente_ativo,
          .liberar_instancia = plataforma::liberar_instancia,
          .retomar_instancia = retomar_instancia,
          .iniciar_instalador = plataforma::iniciar_instalador,
          .encerrar_processo = encerrar_agora,
          .pasta_download = pasta_download(),
          .arquivo_falha = arquivo_falha(),
          .fechar_portas = [this] { portas_.fechar_todas(); },
          .intervalo = intervalo_verificacao(),
          .limite_instalador = limite_instalador(),
          .prazo_saida = prazo_instalacao_saida()}),
      contexto_{.shell = *shell_,
                .autostart = *autostart_,
                .config = config_,
                .caminho_lembrado = caminho_lembrado(plataforma::pasta_dados_local()),
                .serial = PartesSerial{tarefas_, portas_, *dispositivos_},
                .atualizacao = atualizacao_,
                .relatorio_suporte =
                    [this] {
                        // The lines logged so far are in the file the report ends with.
                        esvaziar_diario_do_processo();
                        return relatorio_diagnostico(fontes_diagnostico(*autostart_, *dispositivos_, config_));
                    },
                .copiar_texto = plataforma::copiar_texto,
                .laco = {},
                .postador = Postador(*shell_)},
      alcance_ligado_(ligar_alcance()),
      encaminhamento_(ligar_encaminhamento(encaminhamento)),
      sinais_(receber_sinais()),
      janela_((exigir(criar_janela(contexto_)), Etapa{})),
      bandeja_(exigir(criar_bandeja(contexto_, plataforma::criar_bandeja))),
      drenagem_{[this] { tarefas_.drenar(); }},
      portas_paradas_{[this] { portas_.encerrar(); }},
      verificacao_(iniciar_verificacao()) {}

Aplicacao::~Aplicacao() {
    // Before any part goes: a task still waiting in the loop finds its owner ended and does nothing.
    contexto_.postador.encerrar();
}

Aplicacao::Parada Aplicacao::ligar_alcance() {
    alcance_.ligar(contexto_);
    return {[this] { alcance_.invalidar(); }};
}

Aplicacao::Parada Aplicacao::ligar_encaminhamento(Encaminhamento& encaminhamento) {
    encaminhamento.ligar([this](plataforma::MensagemInstancia m) { receber_outro_inicio(std::move(m)); });
    return {[&encaminhamento] { encaminhamento.ligar(nullptr); }};
}

Aplicacao::Parada Aplicacao::iniciar_verificacao() {
    // Before the first check, which must know a release that failed to install.
    if (falha_relatada_) {
        registrar_falha_instalacao(contexto_, *falha_relatada_, true);
    } else if (const auto& arquivo = atualizacao_.facilidades().arquivo_falha; !arquivo.empty()) {
        atualizacao_.estado().definir_falha(carregar_falha(arquivo));
    }
    if (auto tarefa = atualizacao_.iniciar_tarefa(
            [this](std::stop_token parar) { verificar_atualizacoes(contexto_, parar); }, "the update check");
        !tarefa)
        relatar_falha_atualizacao(tarefa.erro());
    return {[this] { atualizacao_.parar(); }};
}

// From any thread: what the window does with it runs on the event loop, while the context lives.
void Aplicacao::receber_outro_inicio(plataforma::MensagemInstancia mensagem) {
    avisar("instancia", "a second start handed over to this one: the window is brought forward");
    contexto_.postador.postar([this, ativacao = std::move(mensagem.ativacao)] {
        // The launcher's token reaches the window before it comes forward; a window made again (the
        // exit-time install called off) presents itself as at start.
        if (auto* janela = contexto_.shell.janela(std::string(ROTULO_JANELA))) janela->preparar_ativacao(ativacao);
        ao_iniciar_outra_vez(contexto_);
    });
}

// Ended from outside (a shutdown, `kill`, a closed terminal): a quit that installs no pending update, since
// what sent the signal may well end the process for good soon after, an installer half-way included.
std::unique_ptr<plataforma::RecepcaoSinais> Aplicacao::receber_sinais() {
    return plataforma::receber_sinais_de_fim([this](const char* nome) {
        avisar("sinal", std::string(nome) + " from outside: the program ends");
        saida_por_sinal_ = true;
        shell_->sair(0);
    });
}

int Aplicacao::executar() {
    int codigo = shell_->executar(
        [this](int pedido) { return saida_por_sinal_ || ao_pedir_saida(contexto_, pedido); });
    // The loop has ended: nothing posted runs from here on; the members' destructors do the rest.
    contexto_.postador.encerrar();
    // A second signal while the parts are taken down (a worker slow to finish) ends the process at once.
    sinais_.reset();
    return codigo;
}

plataforma::OpcoesShell Aplicacao::opcoes_shell() {
    plataforma::OpcoesShell o;
    const Fraco<Contexto> a = alcance_.fraco();
    o.servir_ativo = [&config = config_, contagens = contagens_inicio(), a](
                         const std::string& caminho) -> std::optional<plataforma::Ativo> {
        if (caminho.starts_with(CAMINHO_RELATO)) {
            if (a) relatar_inicio(*a, std::string_view(caminho).substr(CAMINHO_RELATO.size()));
            return plataforma::Ativo{"ok", "text/plain"};
        }
        auto pagina = servir_pagina(caminho, config, contagens);
        if (!pagina) return std::nullopt;
        return plataforma::Ativo{std::move(pagina->conteudo), std::move(pagina->tipo_mime)};
    };
    o.script_ponte = script_ponte();
    o.icones_png = icones_aplicacao();
    o.certificados = config_.certificados;
    const auto prazos = prazos_janela();
    o.limite_confirmacao = prazos.confirmacao;
    o.limite_sem_resposta = prazos.sem_resposta;
    // Each callback below reaches the context only while it exists.
    o.tratar_chamada = [a](const plataforma::Chamada& chamada, plataforma::Responder responder) {
        if (!a) return std::move(responder)({false, "\"" + std::string(JANELA_NAO_ENCONTRADA) + "\""});
        tratar_chamada(*a, chamada, std::move(responder));
    };
    o.processo_web_terminou = [a](const std::string& rotulo) {
        if (a) processo_web_terminou(*a, rotulo);
    };
    o.carga_falhou = [a](const std::string& rotulo, const std::string& url) {
        if (a) carga_falhou(*a, rotulo, url);
    };
    o.do_pdv = [&config = config_](const std::string& url) {
        return classificar_origem(url, config.origem_pdv) == TipoOrigem::pdv;
    };
    o.pagina_sem_resposta = [a](const std::string& rotulo, plataforma::SemResposta motivo) {
        if (a) pagina_sem_resposta(*a, rotulo, motivo);
    };
    o.endereco_externo = [a](const std::string&, const std::string& url, bool gesto,
                             const std::string& origem) {
        if (a) abrir_endereco_externo(*a, url, gesto, origem);
    };
    o.atalho = [a](const std::string& rotulo, plataforma::Atalho atalho) {
        if (a) tratar_atalho(*a, rotulo, atalho);
    };
    o.evento_teste = [a](const std::string& nome, const std::string& detalhe) {
        if (a) despachar_evento(*a, nome, detalhe);
    };
    return o;
}

}  // namespace zozoza
