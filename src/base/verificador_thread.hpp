// Checks that loop-only code runs on one thread: the first one that runs it, the event loop's.
#pragma once

#include <atomic>
#include <thread>

namespace zozoza {

// Development and test builds stop the program at once, naming `onde`, when a second thread calls in;
// release builds check nothing. A copy starts unbound.
class VerificadorThread {
public:
    VerificadorThread() = default;
    VerificadorThread(const VerificadorThread&) {}
    VerificadorThread& operator=(const VerificadorThread&) { return *this; }

    void exigir(const char* onde) const;

private:
    mutable std::atomic<std::thread::id> dono_{};
};

}  // namespace zozoza
