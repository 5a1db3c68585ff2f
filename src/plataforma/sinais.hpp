// The program ended from outside: SIGTERM (a shutdown, `kill`), SIGHUP (the terminal or session gone) and
// SIGINT (Ctrl+C in a terminal) end it as a quit does, through the event loop.
#pragma once

#include <functional>
#include <memory>

namespace zozoza::plataforma {

struct RecepcaoSinais {
    virtual ~RecepcaoSinais() = default;
};

// While the result lives, those three signals no longer end the process at once: each is handed to
// `ao_receber`, with the signal's name ("SIGTERM"), on the event-loop thread at the loop's next turn
// (one that comes before the loop runs waits for it). Afterwards they have their default effect again.
// One that the program was started with ignored (nohup, a script's background job) stays ignored.
// SIGKILL cannot be caught: it ends the process where it stands. Event-loop thread only.
std::unique_ptr<RecepcaoSinais> receber_sinais_de_fim(std::function<void(const char* nome)> ao_receber);

}  // namespace zozoza::plataforma
