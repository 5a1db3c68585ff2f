// A callable that is run at most once and is never copied: a call's completion, a queued job.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace zozoza {

template <class Assinatura>
class UmaVez;

// Only an rvalue can be called (`std::move(pronto)(valor)`), and the call empties it: no copy, and no
// second call that could be told from the first. Whoever drops one uncalled decides what that means
// through what it wraps (the bridge answers such a call with an error).
template <class R, class... A>
class UmaVez<R(A...)> {
public:
    UmaVez() = default;
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, UmaVez> &&
                 std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
    UmaVez(F&& f) : alvo_(std::make_unique<Modelo<std::decay_t<F>>>(std::forward<F>(f))) {}
    UmaVez(UmaVez&&) noexcept = default;
    UmaVez& operator=(UmaVez&&) noexcept = default;
    UmaVez(const UmaVez&) = delete;
    UmaVez& operator=(const UmaVez&) = delete;

    explicit operator bool() const { return alvo_ != nullptr; }

    // What it wraps is destroyed before this returns, on the calling thread. Calling an empty one
    // throws std::bad_function_call.
    R operator()(A... valores) && {
        auto alvo = std::move(alvo_);
        if (!alvo) throw std::bad_function_call();
        return alvo->chamar(std::forward<A>(valores)...);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R chamar(A... valores) = 0;
    };
    template <class F>
    struct Modelo final : Base {
        explicit Modelo(F f) : f(std::move(f)) {}
        R chamar(A... valores) override { return std::invoke(f, std::forward<A>(valores)...); }
        F f;
    };
    std::unique_ptr<Base> alvo_;
};

}  // namespace zozoza
