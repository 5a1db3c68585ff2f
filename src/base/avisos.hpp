// The log's lines for a technician: what went wrong, one line per kind at most once a minute, with the
// repeats in between counted instead of written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/travas.hpp"

namespace zozoza {

inline constexpr std::chrono::seconds INTERVALO_AVISOS{60};

// Any thread. `tipo` is a short fixed word ("carga", "serial"); a line reads "[tipo] texto".
class Avisos {
public:
    using Relogio = std::function<std::chrono::steady_clock::time_point()>;
    using Escrever = std::function<void(std::string_view linha)>;

    Avisos(Relogio relogio, Escrever escrever) : relogio_(std::move(relogio)), escrever_(std::move(escrever)) {}

    // Written at once unless a line of the same kind was written less than INTERVALO_AVISOS ago; then
    // counted, and the count goes with the next line of that kind (or with `resumir`). True when written.
    bool avisar(std::string_view tipo, std::string_view texto) EXCLUI(trava_);
    // A line for each kind whose repeats were counted and not told yet (at exit): the count and the last.
    void resumir() EXCLUI(trava_);

private:
    struct Tipo {
        std::chrono::steady_clock::time_point escrita;
        std::uint64_t repetidas = 0;  // since `escrita`
        std::string ultima;           // the text of the last one counted
    };

    Relogio relogio_;
    Escrever escrever_;
    Trava trava_;  // held while writing too, so a kind's lines keep their order
    std::map<std::string, Tipo, std::less<>> tipos_ GUARDADO_POR(trava_);
};

// The program's own: lines go to standard error, each in one write (the log mirrors it).
bool avisar(std::string_view tipo, std::string_view texto);
void resumir_avisos();

}  // namespace zozoza
