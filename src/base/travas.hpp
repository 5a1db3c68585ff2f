// A mutex and its scoped lock that clang's thread-safety analysis understands, and the annotations
// that say which lock guards what. The clang builds check them (-Wthread-safety); others ignore them.
#pragma once

#include <mutex>

#if defined(__clang__)
#define ZOZOZA_ANALISE_THREADS(x) __attribute__((x))
#else
#define ZOZOZA_ANALISE_THREADS(x)
#endif

#define CAPACIDADE(x) ZOZOZA_ANALISE_THREADS(capability(x))
#define TRAVA_COM_ESCOPO ZOZOZA_ANALISE_THREADS(scoped_lockable)
#define GUARDADO_POR(x) ZOZOZA_ANALISE_THREADS(guarded_by(x))
#define ADQUIRE(...) ZOZOZA_ANALISE_THREADS(acquire_capability(__VA_ARGS__))
#define LIBERA(...) ZOZOZA_ANALISE_THREADS(release_capability(__VA_ARGS__))
#define EXIGE(...) ZOZOZA_ANALISE_THREADS(requires_capability(__VA_ARGS__))
#define EXCLUI(...) ZOZOZA_ANALISE_THREADS(locks_excluded(__VA_ARGS__))

namespace zozoza {

class CAPACIDADE("mutex") Trava {
public:
    void lock() ADQUIRE() { m_.lock(); }
    void unlock() LIBERA() { m_.unlock(); }

private:
    std::mutex m_;
};

// Holds a Trava for its scope; unlock and lock again in between, for a wait or for work done outside.
class TRAVA_COM_ESCOPO Travado {
public:
    explicit Travado(Trava& trava) ADQUIRE(trava) : trava_(trava) { trava_.lock(); }
    ~Travado() LIBERA() {
        if (travado_) trava_.unlock();
    }
    Travado(const Travado&) = delete;
    Travado& operator=(const Travado&) = delete;

    void lock() ADQUIRE() {
        trava_.lock();
        travado_ = true;
    }
    void unlock() LIBERA() {
        travado_ = false;
        trava_.unlock();
    }

private:
    Trava& trava_;
    bool travado_ = true;
};

}  // namespace zozoza
