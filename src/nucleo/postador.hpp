// Tasks for the event loop that run only while their owner lives.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "base/uma_vez.hpp"
#include "plataforma/shell.hpp"

namespace zozoza {

// Posts through the shell, each task wrapped with a token the owner ends (`encerrar`, or its own end):
// a task whose turn comes after that is dropped unrun. What the tasks capture of the owner (the context
// above all) may so be gone by then. Posting works from any thread; `encerrar` and the tasks run on the
// event-loop thread.
class Postador {
public:
    explicit Postador(plataforma::Shell& shell) : shell_(&shell) {}
    ~Postador() { encerrar(); }
    Postador(Postador&& outro) noexcept
        : shell_(outro.shell_), vivo_(std::exchange(outro.vivo_, nullptr)) {}
    Postador& operator=(Postador&&) = delete;
    Postador(const Postador&) = delete;

    void postar(UmaVez<void()> tarefa) const;
    void postar_apos(std::chrono::milliseconds espera, UmaVez<void()> tarefa) const;
    // From here on no task posted through this runs, even one already waiting.
    void encerrar();

private:
    UmaVez<void()> vinculada(UmaVez<void()> tarefa) const;

    plataforma::Shell* shell_;
    std::shared_ptr<std::atomic<bool>> vivo_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace zozoza
