// A small pool of workers for blocking jobs: device work, downloads. Grows on demand up to a bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <thread>
#include <vector>

#include "base/travas.hpp"
#include "base/uma_vez.hpp"

namespace zozoza {

class Tarefas {
public:
    explicit Tarefas(std::size_t maximo = 8);
    ~Tarefas();  // drains
    Tarefas(const Tarefas&) = delete;
    Tarefas& operator=(const Tarefas&) = delete;

    // Queues `tarefa` for a worker, from any thread. False, and the task destroyed unrun, once draining
    // has begun or when no worker can be started.
    bool enviar(UmaVez<void()> tarefa) EXCLUI(trava_);

    // Lets the queued tasks finish and ends every worker. Never from a worker.
    void drenar() EXCLUI(trava_);

private:
    void trabalhar() EXCLUI(trava_);

    const std::size_t maximo_;
    // Guards everything below.
    Trava trava_;
    std::condition_variable_any mudou_;
    std::deque<UmaVez<void()>> fila_ GUARDADO_POR(trava_);
    std::vector<std::thread> trabalhadores_ GUARDADO_POR(trava_);
    std::size_t ociosos_ GUARDADO_POR(trava_) = 0;
    bool drenando_ GUARDADO_POR(trava_) = false;
};

}  // namespace zozoza
