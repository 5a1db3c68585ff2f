// Tasks queued on the GLib default main context, which only the event-loop thread runs, and the guard
// every C callback of GLib, GTK or WebKit runs the program's code under.
#pragma once

#include <chrono>
#include <functional>

#include "base/uma_vez.hpp"

namespace zozoza::plataforma {

// Queues `tarefa` to run on the loop thread after the tasks queued before it. A task that throws writes
// one line on standard error and the loop goes on: nothing may unwind through GLib.
void postar_no_laco(UmaVez<void()> tarefa);

// The same, once `espera` has passed.
void postar_no_laco_apos(std::chrono::milliseconds espera, UmaVez<void()> tarefa);

// Runs `corpo` inside a C callback: an exception becomes one line on standard error,
// "Zozoza PDV: <onde> failed: <text>", and the callback returns normally.
void sem_excecoes(const char* onde, const std::function<void()>& corpo) noexcept;

}  // namespace zozoza::plataforma
