// Addresses a page hands to the desktop (mail and phone links): which ones, and how often.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <optional>
#include <string>

#include "nucleo/contexto.hpp"

namespace zozoza {

inline constexpr std::size_t MAXIMO_ABERTURAS = 3;
inline constexpr std::chrono::minutes PERIODO_ABERTURAS{1};

// Event-loop thread only.
struct AberturasExternas {
    std::deque<std::chrono::steady_clock::time_point> feitas;  // inside the last period
    std::function<std::chrono::steady_clock::time_point()> agora = std::chrono::steady_clock::now;
};

// The same limit for each calling origin apart, so one frame cannot use up another's.
struct AberturasPorOrigem {
    std::map<std::string, AberturasExternas> por_origem;
    std::function<std::chrono::steady_clock::time_point()> agora = std::chrono::steady_clock::now;

    // True, and counted, while `origem` has had fewer than MAXIMO_ABERTURAS in the last period.
    bool permitir(const std::string& origem);
};

inline constexpr std::string_view ABERTURAS_DEMAIS = "Aberturas demais em pouco tempo";

// A mailto: or tel: address, and for mail no header beyond the usual ones (an `attach` or
// `attachment` asks some mail programs to attach a file of this computer).
bool endereco_externo_aceito(const std::string& url);
// The address rebuilt from its known parts only: for tel: the number; for mailto: plain addresses and the
// subject, body and cc (CR, LF and NUL refused, a fragment dropped); nothing when it is neither.
std::optional<std::string> reconstruir_endereco_externo(const std::string& url);

// The shell's report of an address the engine does not show. Only one a user gesture started, of an
// accepted kind, and at most MAXIMO_ABERTURAS in any PERIODO_ABERTURAS for the origin the gesture reached
// (`origem`, "" when none is known: a count of its own) goes to the desktop's handler; everything else is
// dropped.
void abrir_endereco_externo(Contexto& contexto, const std::string& url, bool gesto,
                            const std::string& origem);

}  // namespace zozoza
