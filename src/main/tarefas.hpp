// Background tasks of the self-update, each on a thread of its own, stopped and joined at shutdown.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zozoza {

class Tarefas {
public:
    Tarefas() = default;
    Tarefas(const Tarefas&) = delete;
    Tarefas& operator=(const Tarefas&) = delete;
    ~Tarefas() { parar(); }

    // Runs `tarefa` on a new thread; it should end soon once its stop token is requested. Callable from
    // any thread, tasks included. Once `parar` has run, nothing more is started.
    void iniciar(std::function<void(std::stop_token)> tarefa);

    // Asks every task to stop and waits for them all. Never from inside a task.
    void parar();

private:
    struct Linha {
        std::shared_ptr<std::atomic<bool>> terminou;
        std::jthread linha;
    };
    std::mutex mutex_;  // guards linhas_ and parado_
    std::list<Linha> linhas_;
    bool parado_ = false;
};

}  // namespace zozoza
