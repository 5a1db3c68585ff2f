// Start-up: one instance, settings, facilities, the shell and its window, then the event loop.
#include "main/inicio.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "base/identidade.hpp"
#include "main/ativos.hpp"
#include "main/atualizador.hpp"
#include "main/menu_bandeja.hpp"
#include "main/comandos.hpp"
#include "main/configuracao.hpp"
#include "main/enderecos_externos.hpp"
#include "main/eventos_pagina.hpp"
#include "main/instalacao_atualizacao.hpp"
#include "main/janela_comandos.hpp"
#include "main/janela_principal.hpp"
#include "main/lembrado.hpp"
#include "main/recuperacao.hpp"
#include "main/tarefas.hpp"
#include "main/verificacao_atualizacoes.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/controle_inteligente.hpp"
#include "plataforma/http.hpp"
#include "plataforma/instalador.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/pasta_dados.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/shell.hpp"
#include "serial/registro.hpp"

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
        if (!contexto) return std::move(responder)({false, "\"" + std::string(JANELA_NAO_ENCONTRADA) + "\""});
        tratar_chamada(*contexto, chamada, std::move(responder));
    };
    o.certificados = config.certificados;
    o.processo_web_terminou = [&contexto](const std::string& rotulo) {
        if (contexto) processo_web_terminou(*contexto, rotulo);
    };
    o.carga_falhou = [&contexto](const std::string& rotulo, const std::string& url) {
        if (contexto) carga_falhou(*contexto, rotulo, url);
    };
    o.pagina_sem_resposta = [&contexto](const std::string& rotulo, plataforma::SemResposta motivo) {
        if (contexto) pagina_sem_resposta(*contexto, rotulo, motivo);
    };
    o.endereco_externo = [&contexto, aberturas = std::make_shared<AberturasExternas>()](
                             const std::string&, const std::string& url, bool gesto) {
        if (contexto) abrir_endereco_externo(*contexto, *aberturas, url, gesto);
    };
    o.atalho = [&contexto](const std::string& rotulo, plataforma::Atalho atalho) {
        if (contexto) tratar_atalho(*contexto, rotulo, atalho);
    };
    o.evento_teste = [&contexto](const std::string& nome, const std::string& detalhe) {
        if (contexto) despachar_evento(*contexto, nome, detalhe);
    };
    return o;
}

// Where a later start's hand-over goes. The facility may call from any thread, and before the shell
// exists (there is no window to bring forward then), so the call is posted to the event loop, if any.
struct Encaminhamento {
    std::mutex trava;  // guards `shell`; nothing else is locked while it is held
    plataforma::Shell* shell = nullptr;

    void ligar(plataforma::Shell* s) {
        std::lock_guard guarda(trava);
        shell = s;
    }
};

// Hooks the shell up for as long as it exists.
struct Ligacao {
    Ligacao(std::shared_ptr<Encaminhamento> d, plataforma::Shell* shell) : destino(std::move(d)) {
        destino->ligar(shell);
    }
    ~Ligacao() { destino->ligar(nullptr); }
    std::shared_ptr<Encaminhamento> destino;
};

// The installer has started: end at once, as the installer may already be replacing this program.
[[noreturn]] void encerrar_agora(int codigo) {
    std::cout.flush();
    std::cerr.flush();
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

}  // namespace

int iniciar(const std::vector<std::string>& argumentos) {
    // Read before anything else: an installer may replace the file while this process runs.
    const auto executavel = plataforma::caminho_executavel();
    auto config = carregar_configuracao();
    if (!config) return falha_fatal(config.erro());

    // Filled once the shell exists; what reads it runs on the shell's event loop.
    std::optional<Contexto> contexto;
    auto destino = std::make_shared<Encaminhamento>();
    auto instancia = plataforma::reivindicar_instancia(
        std::string(IDENTIFICADOR), argumentos, [destino, &contexto](plataforma::MensagemInstancia mensagem) {
            std::lock_guard guarda(destino->trava);
            if (destino->shell)
                destino->shell->postar([&contexto, ativacao = std::move(mensagem.ativacao)] {
                    if (!contexto) return;
                    // The launcher's token reaches the window before it comes forward; a window made
                    // again (the exit-time install called off) presents itself as at start.
                    if (auto* janela = contexto->shell.janela(std::string(ROTULO_JANELA)))
                        janela->preparar_ativacao(ativacao);
                    ao_iniciar_outra_vez(*contexto);
                });
        });
    if (instancia == plataforma::Instancia::encaminhada) return 0;

    auto autostart = plataforma::criar_autostart(std::string(NOME), std::string(IDENTIFICADOR), executavel);
    auto dispositivos = plataforma::criar_dispositivos_serial();
    serial::RegistroPortas portas(*dispositivos);
    Tarefas tarefas;
    auto shell = plataforma::criar_shell(opcoes_shell(*config, contexto));
    if (!shell) return falha_fatal(shell.erro());
    auto http = plataforma::criar_http(config->certificados);
    // Declared after the shell and the context, so its tasks are stopped and joined before they go.
    FacilidadesAtualizacao atualizacao{.http = *http,
                                       .controle_inteligente_ativo = plataforma::controle_inteligente_ativo,
                                       .liberar_instancia = plataforma::liberar_instancia,
                                       .retomar_instancia = retomar_instancia,
                                       .iniciar_instalador = plataforma::iniciar_instalador,
                                       .encerrar_processo = encerrar_agora,
                                       .pasta_download = pasta_download(),
                                       .fechar_portas = [&portas] { portas.fechar_todas(); },
                                       .intervalo = intervalo_verificacao(),
                                       .limite_instalador = limite_instalador(),
                                       .prazo_saida = prazo_instalacao_saida()};

    contexto.emplace(
        Contexto{**shell, *autostart, *config, caminho_lembrado(plataforma::pasta_dados_local())});
    contexto->tarefas = &tarefas;
    contexto->portas = &portas;
    contexto->dispositivos_serial = dispositivos.get();
    contexto->atualizacao = &atualizacao;
    std::optional<Ligacao> ligacao{std::in_place, destino, shell->get()};
    contexto->recuperacao = std::make_shared<Recuperacao>();
    if (auto janela = criar_janela(*contexto); !janela) return falha_fatal(janela.erro());
    auto bandeja = criar_bandeja(*contexto, plataforma::criar_bandeja);
    if (!bandeja) return falha_fatal(bandeja.erro());
    if (auto tarefa = atualizacao.tarefas.iniciar(
            [&contexto](std::stop_token parar) { verificar_atualizacoes(*contexto, parar); },
            "the update check");
        !tarefa)
        relatar_falha_atualizacao(tarefa.erro());

    int codigo = (*shell)->executar([&contexto](int pedido) { return ao_pedir_saida(*contexto, pedido); });
    // The loop has ended, so postar refuses from here on. Then, in order: the update tasks stopped (a
    // download cut short), readers stopped (ports free), workers drained (none still holds the context
    // or the shell), the hand-over unhooked, shell destroyed.
    atualizacao.tarefas.parar();
    portas.encerrar();
    tarefas.drenar();
    ligacao.reset();  // a hand-over arriving now must not reach a shell about to go
    contexto.reset();
    shell->reset();
    return codigo;
}

}  // namespace zozoza
