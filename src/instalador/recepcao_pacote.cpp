// Taking the package from the step's standard input: bounded, with a deadline, checked as it streams.
#include "instalador/recepcao_pacote.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "plataforma/posix/descritor.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza::instalador {
namespace {

using plataforma::texto_erro_sistema;

// Shifting right by 20 divides by 1048576 and drops the remainder: 67108864 bytes give "64 MiB",
// and anything under one MiB gives "0 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

enum class Espera { pronto, prazo, de_novo, falha };

// Waits until `fd` can be read (or has ended) or `prazo` passes. A signal wakes it: de_novo.
Espera esperar_leitura(int fd, std::chrono::steady_clock::time_point prazo) {
    using namespace std::chrono;
    // The cast drops fractions of a millisecond, so less than one whole millisecond left already
    // counts as the deadline passed.
    const auto resta = duration_cast<milliseconds>(prazo - steady_clock::now()).count();
    if (resta <= 0) return Espera::prazo;
    pollfd p{fd, POLLIN, 0};
    // The extra millisecond makes up for that rounding, and the cap keeps the value within int. A
    // wait cut at 60 seconds returns 0, which becomes de_novo, and the caller's next round
    // measures the deadline again.
    const int pronto = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta + 1, 60'000)));
    if (pronto < 0) return errno == EINTR ? Espera::de_novo : Espera::falha;
    // A positive result also covers a hang-up or an error on the descriptor; the read that follows
    // tells which one it was.
    return pronto > 0 ? Espera::pronto : Espera::de_novo;
}

}  // namespace

Status receber_pacote(int entrada, int destino, VerificacaoEmFluxo& verificacao, std::uint64_t limite,
                      std::chrono::steady_clock::time_point prazo, const std::function<int()>& parada) {
    std::string bloco(1 << 16, '\0');
    std::uint64_t total = 0;
    for (;;) {
        // Asked on every round, because a signal that interrupts poll comes back here through
        // de_novo.
        if (int sinal = parada(); sinal != 0)
            return erro("stopped by signal " + std::to_string(sinal) + " while the package was read");
        const auto espera = esperar_leitura(entrada, prazo);
        if (espera == Espera::prazo)
            return erro("the package did not arrive in time (" + std::to_string(total) + " bytes came)");
        if (espera == Espera::falha) return erro("the package cannot be read: " + texto_erro_sistema(errno));
        if (espera == Espera::de_novo) continue;
        const auto n = ::read(entrada, bloco.data(), bloco.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return erro("the package cannot be read: " + texto_erro_sistema(errno));
        // The end of the input is a success even when no byte came. It says nothing about the
        // signature: concluir is not called here and stays with the caller.
        if (n == 0) return sucesso();
        total += static_cast<std::uint64_t>(n);
        // Checked before the block is hashed or written, so `destino` never gets more than
        // `limite` bytes; exactly `limite` still passes. Blocks written earlier stay there on this
        // and every other failure.
        if (total > limite) return erro("the package is larger than " + mib(limite));
        const std::string_view parte(bloco.data(), static_cast<std::size_t>(n));
        verificacao.acrescentar(parte);
        if (!plataforma::escrever_tudo(destino, parte))
            return erro("the package cannot be written: " + texto_erro_sistema(errno));
    }
}

}  // namespace zozoza::instalador
