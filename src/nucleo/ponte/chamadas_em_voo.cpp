// How many bridge calls of each origin are waiting for their answer.
#include "nucleo/ponte/chamadas_em_voo.hpp"

#include <functional>

#include "nucleo/contexto.hpp"

namespace zozoza {
namespace {

// Gives the slot back however the call ends: answered, or dropped unanswered (the bridge then answers).
struct Vaga {
    std::function<void()> liberar;
    ~Vaga() {
        if (liberar) liberar();
    }
};

}  // namespace

bool ChamadasEmVoo::admitir(const std::string& origem, plataforma::Responder& responder) {
    {
        Travado t(trava_);
        auto& n = contagem_[origem];
        if (n >= MAXIMO_EM_VOO) return false;
        ++n;
    }
    auto vaga = std::make_shared<Vaga>();
    vaga->liberar = [dono = weak_from_this(), origem] {
        if (auto d = dono.lock()) d->liberar(origem);
    };
    responder =
        plataforma::Responder([vaga, original = std::move(responder)](plataforma::Resposta resposta) mutable {
            vaga.reset();  // the slot is free before the page hears back
            std::move(original)(std::move(resposta));
        });
    return true;
}

std::shared_ptr<ChamadasEmVoo> novas_chamadas_em_voo() { return std::make_shared<ChamadasEmVoo>(); }

std::size_t ChamadasEmVoo::em_voo(const std::string& origem) {
    Travado t(trava_);
    auto item = contagem_.find(origem);
    return item == contagem_.end() ? 0 : item->second;
}

void ChamadasEmVoo::liberar(const std::string& origem) {
    Travado t(trava_);
    auto item = contagem_.find(origem);
    if (item == contagem_.end()) return;
    if (--item->second == 0) contagem_.erase(item);
}

}  // namespace zozoza
