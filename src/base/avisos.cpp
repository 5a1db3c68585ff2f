// The counting of repeated log lines, and the program's one set of them on standard error.
#include "base/avisos.hpp"

#include <iostream>

namespace zozoza {
namespace {

std::string linha(std::string_view tipo, std::string_view texto) {
    return "[" + std::string(tipo) + "] " + std::string(texto);
}

std::string repetidas(std::uint64_t n) {
    return " (" + std::to_string(n) + (n == 1 ? " more line" : " more lines") +
           " of this kind in the minute before, not written)";
}

}  // namespace

bool Avisos::avisar(std::string_view tipo, std::string_view texto) {
    Travado guarda(trava_);
    const auto agora = relogio_();
    // A kind's first line inserts an entry whose `escrita` is still the clock's epoch, so `novo`
    // decides that case instead of the interval.
    auto [item, novo] = tipos_.try_emplace(std::string(tipo));
    auto& t = item->second;
    // Counted from the last written line, not the last repeat, so a steady stream still gets
    // through: written at 0 s, repeated at 20 s and 50 s, the line at 60 s is written and tells of
    // 2 more.
    if (!novo && agora - t.escrita < INTERVALO_AVISOS) {
        ++t.repetidas;
        t.ultima = std::string(texto);
        return false;
    }
    auto texto_linha = linha(tipo, texto);
    if (t.repetidas > 0) texto_linha += repetidas(t.repetidas);
    t = Tipo{agora, 0, {}};
    // Runs under `trava_`, which is not recursive: an `escrever_` that reports through this same
    // object would deadlock.
    escrever_(texto_linha);
    return true;
}

void Avisos::resumir() {
    Travado guarda(trava_);
    for (auto& [tipo, t] : tipos_) {
        if (t.repetidas == 0) continue;
        escrever_(linha(tipo, std::to_string(t.repetidas) + " more like this since the last line, the last: " +
                                  t.ultima));
        // `escrita` stays as it was, so the kind's interval runs on and a second call does not
        // tell the same repeats again.
        t.repetidas = 0;
    }
}

namespace {

// Never destroyed: a thread may still report while the process ends.
Avisos& avisos_do_programa() {
    static auto* a = new Avisos([] { return std::chrono::steady_clock::now(); },
                                [](std::string_view l) { std::cerr << (std::string(l) + "\n") << std::flush; });
    return *a;
}

}  // namespace

bool avisar(std::string_view tipo, std::string_view texto) { return avisos_do_programa().avisar(tipo, texto); }
void resumir_avisos() { avisos_do_programa().resumir(); }

}  // namespace zozoza
