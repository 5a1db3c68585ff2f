// A small pool of workers for blocking jobs: device work, downloads. Grows on demand up to a bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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
    bool enviar(UmaVez<void()> tarefa);

    // Lets the queued tasks finish and ends every worker. Never from a worker.
    void drenar();

private:
    void trabalhar();

    const std::size_t maximo_;
    // Guards everything below.
    std::mutex trava_;
    std::condition_variable mudou_;
    std::deque<UmaVez<void()>> fila_;
    std::vector<std::thread> trabalhadores_;
    std::size_t ociosos_ = 0;
    bool drenando_ = false;
};

}  // namespace zozoza
