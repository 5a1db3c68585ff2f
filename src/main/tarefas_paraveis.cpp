// Long tasks on threads of their own, stopped and joined at shutdown.
#include "main/tarefas_paraveis.hpp"

#include <atomic>

namespace zozoza {

void TarefasParaveis::iniciar(std::function<void(std::stop_token)> tarefa) {
    std::list<Linha> terminadas;
    {
        std::lock_guard trava(mutex_);
        if (parado_) return;
        // Finished threads are joined here, outside the lock, so the list does not grow with every task.
        const auto eu = std::this_thread::get_id();
        for (auto it = linhas_.begin(); it != linhas_.end();) {
            auto proxima = std::next(it);
            if (it->terminou->load() && it->linha.get_id() != eu)
                terminadas.splice(terminadas.end(), linhas_, it);
            it = proxima;
        }
        auto terminou = std::make_shared<std::atomic<bool>>(false);
        linhas_.push_back(
            Linha{terminou, std::jthread([tarefa = std::move(tarefa), terminou](std::stop_token t) {
                      // An escaping exception would end the whole program.
                      try {
                          tarefa(t);
                      } catch (...) {
                      }
                      terminou->store(true);
                  })});
    }
}

void TarefasParaveis::parar() {
    std::list<Linha> todas;
    {
        std::lock_guard trava(mutex_);
        parado_ = true;
        todas.swap(linhas_);
    }
    for (auto& l : todas) l.linha.request_stop();
    todas.clear();  // jthread joins
}

}  // namespace zozoza
