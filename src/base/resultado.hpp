// Value-or-error-text result used by commands and facilities (the error is the text the page receives).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zozoza {

struct Erro {
    std::string texto;
};

inline Erro erro(std::string texto) { return Erro{std::move(texto)}; }

template <class T>
class Resultado {
public:
    Resultado(T valor) : dado_(std::in_place_index<0>, std::move(valor)) {}
    Resultado(Erro e) : dado_(std::in_place_index<1>, std::move(e.texto)) {}

    bool ok() const { return dado_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& valor() { return std::get<0>(dado_); }
    const T& valor() const { return std::get<0>(dado_); }
    T& operator*() { return valor(); }
    const T& operator*() const { return valor(); }
    T* operator->() { return &valor(); }
    const T* operator->() const { return &valor(); }
    const std::string& erro() const { return std::get<1>(dado_); }

private:
    std::variant<T, std::string> dado_;
};

// Success carries nothing: Resultado<Nada>{Nada{}} or the shorthand `sucesso()`.
struct Nada {};
using Status = Resultado<Nada>;
inline Status sucesso() { return Status{Nada{}}; }

}  // namespace zozoza
