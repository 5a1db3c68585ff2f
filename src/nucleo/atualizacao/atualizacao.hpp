// The self-update as one object: what it reaches outside the core, what it has learnt, the install it
// runs and its long tasks. The owner holds one for the program's whole run; each unit test builds its own.
#pragma once

#include <atomic>
#include <optional>
#include <stop_token>

#include "base/resultado.hpp"
#include "base/travas.hpp"
#include "base/uma_vez.hpp"
#include "nucleo/atualizacao/atualizador.hpp"
#include "nucleo/tarefas_paraveis.hpp"

namespace zozoza {

class Atualizacao {
public:
    explicit Atualizacao(FacilidadesAtualizacao facilidades) : facilidades_(std::move(facilidades)) {}
    Atualizacao(const Atualizacao&) = delete;
    Atualizacao& operator=(const Atualizacao&) = delete;

    const FacilidadesAtualizacao& facilidades() const { return facilidades_; }
    EstadoAtualizacao& estado() { return estado_; }

    // Runs `tarefa` on a thread of its own (the check, an install, a probe), stopped and joined by
    // `parar`; fails once `parar` has run or when no thread can be made.
    Status iniciar_tarefa(UmaVez<void(std::stop_token)> tarefa, const char* onde);
    // Stops every task and waits for them: once the event loop has ended, and before the parts the
    // tasks reach go. Never from inside a task.
    void parar() { tarefas_.parar(); }

    // One installation at a time: true, and it is this caller's, when none ran; `liberar_instalacao`
    // gives it back on every way out.
    bool reservar_instalacao() { return !instalando_.exchange(true); }
    void liberar_instalacao() { instalando_.store(false); }
    bool instalando() const { return instalando_.load(); }

    // The install at exit, as the exit handler sees it.
    enum class Saida {
        nenhuma,    // none runs
        em_curso,   // one runs: the exit it ends with is the one asked for
        cancelada,  // one called off by a later start winds down; the exit is asked again once it has
    };
    // Where the install at exit stands; `cancelada` also records that an exit is wanted after it.
    Saida pedir_saida() EXCLUI(trava_);
    // Claims the install at exit before its task starts; `soltar_saida` when no task could start.
    void reservar_saida() EXCLUI(trava_);
    void soltar_saida() EXCLUI(trava_);
    // The running install at exit's own stop: requested by `cancelar_saida` (a later start).
    std::stop_token token_saida() EXCLUI(trava_);
    // The install at exit has ended: true when an exit was asked for while it wound down.
    bool terminar_saida() EXCLUI(trava_);
    // A later start: the install at exit, if one runs, is called off, and an exit wanted after it is not.
    void cancelar_saida() EXCLUI(trava_);
    // True while an install at exit, or any installation, runs.
    bool instalacao_em_curso() EXCLUI(trava_);

private:
    const FacilidadesAtualizacao facilidades_;
    EstadoAtualizacao estado_;
    std::atomic<bool> instalando_{false};  // an installation that passed the application-control guard runs
    Trava trava_;
    std::optional<std::stop_source> cancelar_saida_ GUARDADO_POR(trava_);
    // An exit asked for while a called-off install winds down.
    bool sair_depois_ GUARDADO_POR(trava_) = false;
    // Last, so its threads are stopped and joined before anything above them goes.
    TarefasParaveis tarefas_;
};

}  // namespace zozoza
