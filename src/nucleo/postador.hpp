// Tasks for the event loop that run only while their owner lives.
#pragma once

#include <chrono>
#include <utility>

#include "base/fraco.hpp"
#include "base/uma_vez.hpp"
#include "plataforma/shell.hpp"

namespace zozoza {

// Posts through the shell, each task holding a weak handle the owner empties (`encerrar`, or its own
// end): a task whose turn comes after that is dropped unrun. What the tasks capture of the owner (the
// context above all) may so be gone by then. Posting works from any thread; `encerrar` and the tasks
// run on the event-loop thread.
class Postador {
public:
    explicit Postador(plataforma::Shell& shell) : shell_(&shell), vivo_(shell) {}
    Postador(Postador&& outro) noexcept = default;  // the handles go along; the moved-from one ends nothing
    Postador& operator=(Postador&&) = delete;
    Postador(const Postador&) = delete;

    void postar(UmaVez<void()> tarefa) const;
    void postar_apos(std::chrono::milliseconds espera, UmaVez<void()> tarefa) const;
    // From here on no task posted through this runs, even one already waiting.
    void encerrar() { vivo_.invalidar(); }

private:
    UmaVez<void()> vinculada(UmaVez<void()> tarefa) const;

    plataforma::Shell* shell_;
    // The handles' target is the shell, which outlives every poster; the tasks only ask whether it is empty.
    FonteFracos<plataforma::Shell> vivo_;
};

}  // namespace zozoza
