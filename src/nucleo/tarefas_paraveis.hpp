// Long tasks (the update check, a download), each on a thread of its own with a stop token, stopped and
// joined at shutdown: unlike the worker pool, they are cut short rather than waited for.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/resultado.hpp"
#include "base/travas.hpp"
#include "base/uma_vez.hpp"

namespace zozoza {

class TarefasParaveis {
public:
    TarefasParaveis() = default;
    TarefasParaveis(const TarefasParaveis&) = delete;
    TarefasParaveis& operator=(const TarefasParaveis&) = delete;
    ~TarefasParaveis() { parar(); }

    // Runs `tarefa` on a new thread; it should end soon once its stop token is requested. Callable from
    // any thread, tasks included, and from C callbacks: it never throws. Fails when no thread can be
    // made, or once `parar` has run. An exception that escapes the task writes one line on standard
    // error, "Zozoza PDV: <onde> failed: <text>".
    Status iniciar(UmaVez<void(std::stop_token)> tarefa, const char* onde = "a background task")
        EXCLUI(trava_);

    // Asks every task to stop and waits for them all. Never from inside a task.
    void parar() EXCLUI(trava_);

private:
    struct Linha {
        std::shared_ptr<std::atomic<bool>> terminou;
        std::jthread linha;
    };
    Trava trava_;
    std::list<Linha> linhas_ GUARDADO_POR(trava_);
    bool parado_ GUARDADO_POR(trava_) = false;
};

}  // namespace zozoza
