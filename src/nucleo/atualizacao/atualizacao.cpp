// The self-update's one object: its state behind its lock, and its tasks.
#include "nucleo/atualizacao/atualizacao.hpp"

#include <system_error>
#include <utility>

namespace zozoza {

// Holds what the self-update has learnt and tracks the install at exit, each object under its own
// lock. An install at exit exists while `cancelar_saida_` holds a stop source: reserving fills it,
// a later start requests its stop, and ending or releasing it empties it. An exit asked for during
// that wind-down is remembered and handed back once at the end.
std::optional<std::string> EstadoAtualizacao::versao_pendente() const {
    // A lock that cannot be taken counts as an empty cell: `atualizacao_pendente` answers null and the
    // exit proceeds.
    try {
        Travado travado(trava_);
        return versao_;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void EstadoAtualizacao::definir_versao_pendente(std::optional<std::string> versao) {
    Travado travado(trava_);
    versao_ = std::move(versao);
}

std::optional<FalhaAtualizacao> EstadoAtualizacao::falha() const {
    Travado travado(trava_);
    return falha_;
}

void EstadoAtualizacao::definir_falha(std::optional<FalhaAtualizacao> falha, bool avisar) {
    Travado travado(trava_);
    falha_ = std::move(falha);
    // An empty `falha` clears the notice even when `avisar` is true, so no notice is ever pending
    // without a failure to show.
    avisar_falha_ = avisar && falha_;
}

std::optional<FalhaAtualizacao> EstadoAtualizacao::tomar_aviso_falha() {
    Travado travado(trava_);
    // Tested and cleared under one lock, so one caller gets the notice; `falha_` itself stays for
    // `falha()`.
    if (!std::exchange(avisar_falha_, false)) return std::nullopt;
    return falha_;
}

Status Atualizacao::iniciar_tarefa(UmaVez<void(std::stop_token)> tarefa, const char* onde) {
    return tarefas_.iniciar(std::move(tarefa), onde);
}

Atualizacao::Saida Atualizacao::pedir_saida() {
    Travado travado(trava_);
    if (!cancelar_saida_) return Saida::nenhuma;
    if (!cancelar_saida_->stop_requested()) return Saida::em_curso;
    sair_depois_ = true;
    return Saida::cancelada;
}

void Atualizacao::reservar_saida() {
    Travado travado(trava_);
    cancelar_saida_.emplace();
}

void Atualizacao::soltar_saida() {
    Travado travado(trava_);
    cancelar_saida_.reset();
}

std::stop_token Atualizacao::token_saida() {
    Travado travado(trava_);
    // Without a reservation this creates one, so `pedir_saida` sees the install either way.
    if (!cancelar_saida_) cancelar_saida_.emplace();
    return cancelar_saida_->get_token();
}

bool Atualizacao::terminar_saida() {
    Travado travado(trava_);
    cancelar_saida_.reset();
    // Cleared as it is read, so the wish for an exit does not carry over to the next install.
    return std::exchange(sair_depois_, false);
}

void Atualizacao::cancelar_saida() {
    Travado travado(trava_);
    if (cancelar_saida_) cancelar_saida_->request_stop();
    sair_depois_ = false;  // a start after that exit wants the window, not the exit
}

bool Atualizacao::instalacao_em_curso() {
    Travado travado(trava_);
    return cancelar_saida_.has_value() || instalando();
}

}  // namespace zozoza
