// The loop-thread check of development builds.
#include "base/verificador_thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace zozoza {

#ifdef ZOZOZA_TESTES
void VerificadorThread::exigir(const char* onde) const {
    auto esta = std::this_thread::get_id();
    std::thread::id nenhum{};
    // The first caller swaps its id into the empty `dono_`. Later the exchange fails and loads the
    // owner's id into `nenhum`, so the second test passes only the owner.
    if (dono_.compare_exchange_strong(nenhum, esta) || nenhum == esta) return;
    std::fprintf(stderr, "%s ran outside the event-loop thread; post it with Shell::postar\n", onde);
    std::abort();
}
#else
void VerificadorThread::exigir(const char*) const {}
#endif

}  // namespace zozoza
