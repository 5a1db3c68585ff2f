// Time limits a development build lets tests shorten.
#include "nucleo/janela/prazos.hpp"

#include <cstdlib>
#include <limits>

#include "plataforma/ambiente.hpp"

namespace zozoza {

// Reads test overrides from environment variables and lays them over the defaults in PrazosJanela
// and ContagensInicio. Without ZOZOZA_TESTES the reader returns nothing, so the defaults stand.
std::optional<long long> valor_de_teste([[maybe_unused]] const char* variavel) {
#ifdef ZOZOZA_TESTES
    if (auto texto = plataforma::variavel_ambiente(variavel); texto && !texto->empty()) {
        char* fim = nullptr;
        const long long valor = std::strtoll(texto->c_str(), &fim, 10);
        // The whole text must be a number: "12s", "0" and "-5" are all refused.
        if (*fim == '\0' && valor > 0) return valor;
    }
#endif
    return std::nullopt;
}

namespace {

std::chrono::milliseconds segundos_de_teste(const char* variavel, std::chrono::milliseconds padrao) {
    auto s = valor_de_teste(variavel);
    // The bound is tested before multiplying, so the product cannot overflow: 86399 gives 86399000
    // ms, 86400 the default.
    return s && *s < 86400 ? std::chrono::milliseconds(*s * 1000) : padrao;
}

int contagem_de_teste(const char* variavel, int padrao) {
    auto s = valor_de_teste(variavel);
    // Values from 3600 up give the default, which also keeps the cast to int lossless.
    return s && *s < 3600 ? static_cast<int>(*s) : padrao;
}

}  // namespace

PrazosJanela prazos_janela() {
    PrazosJanela p;
    p.confirmacao = segundos_de_teste("ZOZOZA_LIMITE_CONFIRMACAO", p.confirmacao);
    p.sem_resposta = segundos_de_teste("ZOZOZA_LIMITE_SEM_RESPOSTA", p.sem_resposta);
    return p;
}

ContagensInicio contagens_inicio() {
    ContagensInicio c;
    c.computador = contagem_de_teste("ZOZOZA_CONTAGEM_COMPUTADOR", c.computador);
    c.zozoza = contagem_de_teste("ZOZOZA_CONTAGEM_ZOZOZA", c.zozoza);
    return c;
}

}  // namespace zozoza
