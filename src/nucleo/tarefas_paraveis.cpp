// Long tasks on threads of their own, stopped and joined at shutdown.
#include "nucleo/tarefas_paraveis.hpp"

#include <atomic>
#include <exception>
#include <iostream>
#include <string>
#include <system_error>

namespace zozoza {
namespace {

// One write, so the line of one thread never interleaves with another's.
void relatar(const char* onde, const std::string& texto) {
    std::cerr << ("Zozoza PDV: " + std::string(onde) + " failed" + texto + "\n") << std::flush;
}

void executar(UmaVez<void(std::stop_token)> tarefa, std::stop_token t, const char* onde) {
    // An escaping exception would end the whole program; a silent one would hide why a task is gone.
    try {
        std::move(tarefa)(std::move(t));
    } catch (const std::exception& e) {
        relatar(onde, std::string(": ") + e.what());
    } catch (...) {
        relatar(onde, " with an unknown exception");
    }
}

}  // namespace

Status TarefasParaveis::iniciar(UmaVez<void(std::stop_token)> tarefa, const char* onde) {
    std::list<Linha> terminadas;
    Travado travado(trava_);
    if (parado_) return erro(std::string(onde) + " cannot start: the program is ending");
    // Finished threads are joined once the lock is released (`terminadas` goes after `travado`), so the
    // list does not grow with every task.
    const auto eu = std::this_thread::get_id();
    for (auto it = linhas_.begin(); it != linhas_.end();) {
        auto proxima = std::next(it);
        if (it->terminou->load() && it->linha.get_id() != eu)
            terminadas.splice(terminadas.end(), linhas_, it);
        it = proxima;
    }
    try {
        auto terminou = std::make_shared<std::atomic<bool>>(false);
        std::jthread linha([tarefa = std::move(tarefa), terminou, onde](std::stop_token t) mutable {
            executar(std::move(tarefa), std::move(t), onde);
            terminou->store(true);
        });
        linhas_.push_back(Linha{terminou, std::move(linha)});
    } catch (const std::exception& e) {  // std::system_error: no thread to be had; bad_alloc
        return erro(std::string(onde) + " cannot start: " + e.what());
    }
    return sucesso();
}

void TarefasParaveis::parar() {
    std::list<Linha> todas;
    {
        Travado travado(trava_);
        parado_ = true;
        todas.swap(linhas_);
    }
    for (auto& l : todas) l.linha.request_stop();
    todas.clear();  // jthread joins
}

}  // namespace zozoza
