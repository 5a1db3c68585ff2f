// Tasks for the event loop that run only while their owner lives.
#include "nucleo/postador.hpp"

namespace zozoza {

UmaVez<void()> Postador::vinculada(UmaVez<void()> tarefa) const {
    return [vivo = vivo_.fraco(), tarefa = std::move(tarefa)]() mutable {
        if (vivo) std::move(tarefa)();
    };
}

void Postador::postar(UmaVez<void()> tarefa) const { shell_->postar(vinculada(std::move(tarefa))); }

void Postador::postar_apos(std::chrono::milliseconds espera, UmaVez<void()> tarefa) const {
    shell_->postar_apos(espera, vinculada(std::move(tarefa)));
}

}  // namespace zozoza
