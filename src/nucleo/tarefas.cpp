// The worker pool of asynchronous commands.
#include "nucleo/tarefas.hpp"

#include <system_error>

namespace zozoza {

Tarefas::Tarefas(std::size_t maximo) : maximo_(maximo) {}

Tarefas::~Tarefas() { drenar(); }

bool Tarefas::enviar(UmaVez<void()> tarefa) {
    Travado trava(trava_);
    if (drenando_) return false;
    fila_.push_back(std::move(tarefa));
    if (ociosos_ >= fila_.size() || trabalhadores_.size() >= maximo_) {
        mudou_.notify_one();
        return true;
    }
    try {
        trabalhadores_.emplace_back([this] { trabalhar(); });
    } catch (const std::system_error&) {
        if (!trabalhadores_.empty()) return true;  // the running workers will get to it
        auto perdida = std::move(fila_.back());
        fila_.pop_back();
        trava.unlock();  // its destruction may answer a page, which must not happen under the lock
        return false;
    }
    return true;
}

void Tarefas::trabalhar() {
    Travado trava(trava_);
    for (;;) {
        ++ociosos_;
        while (!drenando_ && fila_.empty()) mudou_.wait(trava);
        --ociosos_;
        if (fila_.empty()) return;  // draining and nothing left
        auto tarefa = std::move(fila_.front());
        fila_.pop_front();
        trava.unlock();
        std::move(tarefa)();  // what it holds goes with the call, before the lock is taken again
        trava.lock();
    }
}

void Tarefas::drenar() {
    std::vector<std::thread> trabalhadores;
    {
        Travado trava(trava_);
        drenando_ = true;
        trabalhadores.swap(trabalhadores_);
    }
    mudou_.notify_all();
    for (auto& t : trabalhadores) t.join();
}

}  // namespace zozoza
