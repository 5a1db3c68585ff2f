// What cancels a stale timer or a late answer: the timer captures the mark of the generation it was set
// for, and finds it stale once what it waited for was replaced, settled or called off.
#pragma once

namespace zozoza {

// One thread's (the event loop's), like the state it guards.
class Geracao {
public:
    class Marca {
    public:
        bool operator==(const Marca&) const = default;

    private:
        friend class Geracao;
        explicit Marca(unsigned valor) : valor_(valor) {}
        unsigned valor_;
    };

    // A new generation, and its mark: every mark taken before is stale.
    Marca nova() {
        invalidar();
        return atual();
    }
    // Every mark taken so far is stale.
    void invalidar() { ++valor_; }
    // The mark of the generation now, for an answer that belongs to it.
    Marca atual() const { return Marca(valor_); }
    bool vale(Marca marca) const { return marca == atual(); }

private:
    unsigned valor_ = 0;
};

}  // namespace zozoza
