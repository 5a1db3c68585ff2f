// The one owner of the program's parts. Its members are declared in start-up order, so they are
// destroyed in shutdown order; the small guards among them stop what must stop before the parts
// declared above them go.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/fraco.hpp"
#include "base/travas.hpp"
#include "base/resultado.hpp"
#include "nucleo/atualizacao/atualizacao.hpp"
#include "nucleo/terminal/configuracao.hpp"
#include "nucleo/contexto.hpp"
#include "nucleo/tarefas.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/http.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/shell.hpp"
#include "plataforma/sinais.hpp"
#include "serial/registro.hpp"

namespace zozoza {

// Where a later start's hand-over goes. The facility may call from any thread, and before the
// application exists (there is no window to bring forward then, and the message is dropped).
class Encaminhamento {
public:
    void entregar(plataforma::MensagemInstancia mensagem);
    void ligar(std::function<void(plataforma::MensagemInstancia)> destino);

private:
    Trava trava_;  // nothing else is locked while it is held
    std::function<void(plataforma::MensagemInstancia)> destino_ GUARDADO_POR(trava_);
};

class Aplicacao {
public:
    // Builds every part, in the order of the members below; the first that fails is the error, and
    // what was built before it is taken down in reverse.
    // `falha_relatada`: the failed update the installer's restart reported in the arguments.
    static Resultado<std::unique_ptr<Aplicacao>> montar(Configuracao config,
                                                        const std::string& executavel,
                                                        Encaminhamento& encaminhamento,
                                                        std::optional<FalhaAtualizacao> falha_relatada = {});
    ~Aplicacao();
    Aplicacao(const Aplicacao&) = delete;
    Aplicacao& operator=(const Aplicacao&) = delete;

    // Runs the event loop until the program exits; the status to exit with.
    int executar();

private:
    Aplicacao(Configuracao config, const std::string& executavel, Encaminhamento& encaminhamento,
              std::optional<FalhaAtualizacao> falha_relatada);

    // A part's destructor with nothing to own: calls `parar` when its turn in the shutdown comes.
    struct Parada {
        std::function<void()> parar;
        ~Parada() { parar(); }
    };
    // A step of start-up whose result is owned elsewhere (the window belongs to the shell).
    struct Etapa {};

    plataforma::OpcoesShell opcoes_shell();
    Parada ligar_alcance();
    Parada ligar_encaminhamento(Encaminhamento& encaminhamento);
    Parada iniciar_verificacao();
    void receber_outro_inicio(plataforma::MensagemInstancia mensagem);
    std::unique_ptr<plataforma::RecepcaoSinais> receber_sinais();

    const Configuracao config_;  // the one copy: the context and the shell's callbacks refer to it
    std::optional<FalhaAtualizacao> falha_relatada_;
    std::unique_ptr<plataforma::Autostart> autostart_;
    std::unique_ptr<plataforma::DispositivosSerial> dispositivos_;
    serial::RegistroPortas portas_;
    Tarefas tarefas_;
    // The context while it exists, for the shell's callbacks, which may also come while the shell is
    // made and taken down: bound once the context is built, emptied before it goes.
    FonteFracos<Contexto> alcance_;
    std::unique_ptr<plataforma::Shell> shell_;  // after the context and everything that holds it
    std::unique_ptr<plataforma::Http> http_;
    Atualizacao atualizacao_;
    Contexto contexto_;
    Parada alcance_ligado_;  // the shell's callbacks reach the context for as long as this lives
    Parada encaminhamento_;  // and a later start's hand-over too
    bool saida_por_sinal_ = false;  // event-loop thread only
    std::unique_ptr<plataforma::RecepcaoSinais> sinais_;  // SIGTERM, SIGHUP, SIGINT: a quit, not a kill
    Etapa janela_;
    std::unique_ptr<plataforma::Bandeja> bandeja_;  // its menu and the workers' check mark hold the context
    Parada drenagem_;        // workers drained: none still holds the context, the tray or the shell
    Parada portas_paradas_;  // readers stopped, so the ports are free
    Parada verificacao_;     // the update tasks: started last, stopped first (a download cut short)
};

}  // namespace zozoza
