// The window's time limits and the start page's countdowns: fixed in a release build; a development build
// takes each from an environment variable when set, so end-to-end tests wait seconds instead of minutes.
#pragma once

#include <chrono>
#include <optional>

namespace zozoza {

// The whole positive number in the development build's environment variable; nothing otherwise.
std::optional<long long> valor_de_teste(const char* variavel);

struct PrazosJanela {
    // A main-frame load that has not committed by then is given up.
    std::chrono::milliseconds confirmacao{30000};
    // A page that has not answered for this long is taken for hung.
    std::chrono::milliseconds sem_resposta{30000};
};

// ZOZOZA_LIMITE_CONFIRMACAO and ZOZOZA_LIMITE_SEM_RESPOSTA, whole seconds.
PrazosJanela prazos_janela();

// The no-connection screen's countdowns, in seconds, as its texts say them.
struct ContagensInicio {
    int computador = 10;  // this computer offline
    int zozoza = 20;      // the internet works, the PDV web does not
};

// ZOZOZA_CONTAGEM_COMPUTADOR and ZOZOZA_CONTAGEM_ZOZOZA, whole seconds.
ContagensInicio contagens_inicio();

}  // namespace zozoza
