// A weak handle to an object that may be gone when a callback runs: what a posted task, a timer or an
// engine's callback captures in place of a pointer to its owner.
#pragma once

#include <memory>
#include <utility>

#include "base/verificador_thread.hpp"

namespace zozoza {

template <class T>
class FonteFracos;

namespace detalhe {
// What every handle of one source shares: the target while it is bound and not invalidated.
template <class T>
struct AlvoFraco {
    T* alvo = nullptr;
    bool invalidado = false;
    VerificadorThread thread;  // the thread that reads the handles and invalidates them
};
}  // namespace detalhe

// Empty until its source is bound, and from the moment the source is invalidated or destroyed; a
// default-made one is empty for good. Made, copied and handed over on any thread; read on one thread
// only (the event loop's), the one its source is invalidated on, so it cannot turn empty between a
// check and the use that follows on that thread. Development builds stop the program when another
// thread reads it.
template <class T>
class Fraco {
public:
    Fraco() = default;

    T* get() const {
        if (!alvo_) return nullptr;
        alvo_->thread.exigir("a weak handle's read");
        return alvo_->alvo;
    }
    explicit operator bool() const { return get() != nullptr; }
    // Only after a check that it is not empty.
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

private:
    friend class FonteFracos<T>;
    explicit Fraco(std::shared_ptr<detalhe::AlvoFraco<T>> alvo) : alvo_(std::move(alvo)) {}

    std::shared_ptr<detalhe::AlvoFraco<T>> alvo_;
};

// The owner's side, in the manner of a weak-pointer factory: hands out handles and empties them all at
// once. Declared after what the callbacks use of the owner, so that it empties them first on the way
// down. Emptied for good: a handle made afterwards is empty too.
template <class T>
class FonteFracos {
public:
    // Unbound: its handles are empty until `ligar`, for an owner whose target is built after them.
    FonteFracos() = default;
    explicit FonteFracos(T& alvo) { ligar(alvo); }
    ~FonteFracos() { invalidar(); }
    // The handles go along, still pointing at the same target: move only a source whose target is not
    // the object that holds it. The moved-from source empties nothing.
    FonteFracos(FonteFracos&& outra) noexcept : alvo_(std::exchange(outra.alvo_, nullptr)) {}
    FonteFracos& operator=(FonteFracos&&) = delete;
    FonteFracos(const FonteFracos&) = delete;
    FonteFracos& operator=(const FonteFracos&) = delete;

    // Any thread.
    Fraco<T> fraco() const { return Fraco<T>(alvo_); }

    // Before any handle is read; on the thread that reads them. Once invalidated it stays empty.
    void ligar(T& alvo) {
        if (alvo_ && !alvo_->invalidado) alvo_->alvo = &alvo;
    }
    // On the thread that reads the handles.
    void invalidar() {
        if (!alvo_) return;
        alvo_->thread.exigir("a weak handle's invalidation");
        alvo_->invalidado = true;
        alvo_->alvo = nullptr;
    }

private:
    std::shared_ptr<detalhe::AlvoFraco<T>> alvo_ = std::make_shared<detalhe::AlvoFraco<T>>();
};

}  // namespace zozoza
