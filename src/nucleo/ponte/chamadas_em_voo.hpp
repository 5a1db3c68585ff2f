// How many bridge calls of each origin are waiting for their answer, so a frame cannot pile them up.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/travas.hpp"
#include "plataforma/ponte.hpp"

namespace zozoza {

inline constexpr std::size_t MAXIMO_EM_VOO = 256;  // per calling origin
inline constexpr const char* TEXTO_MUITAS_CHAMADAS = "too many calls waiting for an answer";

// Shared by every call; answers come from any thread.
class ChamadasEmVoo : public std::enable_shared_from_this<ChamadasEmVoo> {
public:
    // Wraps the call's Responder so it is counted until it answers (or is dropped). False, leaving it as
    // it was, when `origem` already has MAXIMO_EM_VOO calls waiting: the caller refuses this one at once.
    bool admitir(const std::string& origem, plataforma::Responder& responder);
    std::size_t em_voo(const std::string& origem);

private:
    void liberar(const std::string& origem);

    Trava trava_;
    std::map<std::string, std::size_t> contagem_ GUARDADO_POR(trava_);
};

}  // namespace zozoza
