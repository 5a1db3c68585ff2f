// Tasks for the event loop that run only while their owner lives.
#include "nucleo/postador.hpp"

namespace zozoza {

std::function<void()> Postador::vinculada(std::function<void()> tarefa) const {
    return [vivo = vivo_, tarefa = std::move(tarefa)] {
        if (vivo && vivo->load()) tarefa();
    };
}

void Postador::postar(std::function<void()> tarefa) const { shell_->postar(vinculada(std::move(tarefa))); }

void Postador::postar_apos(std::chrono::milliseconds espera, std::function<void()> tarefa) const {
    shell_->postar_apos(espera, vinculada(std::move(tarefa)));
}

void Postador::encerrar() {
    if (vivo_) vivo_->store(false);
}

}  // namespace zozoza
