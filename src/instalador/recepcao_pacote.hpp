// Taking the package from the step's standard input: a bounded size, a deadline, and the signature
// checked as the bytes stream to the disk, never the whole file in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/resultado.hpp"
#include "nucleo/atualizacao/assinatura.hpp"

namespace zozoza::instalador {

// Releases are a few megabytes; this only keeps a caller from filling root's disk or holding it.
inline constexpr std::uint64_t TAMANHO_MAXIMO_PACOTE = 64u << 20;
inline constexpr std::chrono::seconds PRAZO_PACOTE{120};

// Copies `entrada` to its end into `destino`, each block given to `verificacao` too. Fails, with a text
// that says why, past `limite` bytes, at `prazo`, on a read or write failure, or as soon as `parada`
// says a stop was asked for (a signal number, 0 for none).
Status receber_pacote(int entrada, int destino, VerificacaoEmFluxo& verificacao, std::uint64_t limite,
                      std::chrono::steady_clock::time_point prazo, const std::function<int()>& parada);

}  // namespace zozoza::instalador
