// Tasks queued on the GLib default main context, which only the event-loop thread runs.
#pragma once

#include <functional>

namespace zozoza::plataforma {

// Queues `tarefa` to run on the loop thread after the tasks queued before it. A task that throws writes
// one line on standard error and the loop goes on: nothing may unwind through GLib.
void postar_no_laco(std::function<void()> tarefa);

}  // namespace zozoza::plataforma
