// The privileged step's own process state: nothing its caller set (limits, signals, umask, terminal,
// descriptors) reaches apt and dpkg, and one run at a time.
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>

#include "base/resultado.hpp"
#include "plataforma/posix/descritor.hpp"

namespace zozoza::instalador {

// Standard input, output and error open (on /dev/null when the caller closed them, so no file of the
// step lands on them), every other inherited descriptor closed, limits back to root's defaults, every
// signal to its default action and none blocked, umask 022. Fails with the text of the call that failed.
Status preparar_mundo();

// Runs `trabalho` in a child that leads a session of its own, with no controlling terminal, so the
// caller's terminal can neither stop nor interrupt it; this process waits with every signal it can
// block held, and returns the child's exit status (1 when it ended on a signal, with a line saying so).
int rodar_em_sessao_propria(const std::function<int()>& trabalho);

// From here on SIGINT, SIGTERM and SIGHUP are noted instead of ending the process, SIGPIPE is ignored
// (a caller gone must not cut the clean-up short). Children started later get every signal's default.
void anotar_pedidos_de_parada();
// The first such signal noted, 0 when none came.
int pedido_de_parada();

// The lock of the one run at a time, at `arquivo` (a path only root can write); refused while another
// run holds it.
Resultado<plataforma::Descritor> travar_execucao(const std::filesystem::path& arquivo);

}  // namespace zozoza::instalador
