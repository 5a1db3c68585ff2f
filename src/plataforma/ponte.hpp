// What crosses the command bridge: one call from a page and its answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/resultado.hpp"
#include "base/uma_vez.hpp"

namespace zozoza::plataforma {

struct Chamada {
    // Origin of the calling frame as the engine reported it ("https://host:port", "zozoza://app");
    // empty when the engine sent none. Never taken from anything the page can set.
    std::string origem;
    std::string rotulo_janela;  // label of the window whose page made the call
    std::string comando;
    std::string argumentos;  // JSON text of the argument object, as the page sent it
    // When set, reads the argument text instead of `argumentos`: called only for a call the policy
    // lets through, on the thread that received the call, before the handler returns. Fails with a
    // text (a body over the size limit, a read error).
    std::function<Resultado<std::string>()> ler_corpo;
};

struct Resposta {
    bool ok = false;
    std::string json;  // the result on success; a JSON string holding the error text on failure
};

// Settles the page's promise, from any thread. Move-only and called once (`std::move(r)(resposta)`);
// one dropped uncalled answers the page with an error.
using Responder = UmaVez<void(Resposta)>;

// The program's handler for every call that reaches the bridge.
using TratadorChamada = std::function<void(const Chamada&, Responder)>;

}  // namespace zozoza::plataforma
