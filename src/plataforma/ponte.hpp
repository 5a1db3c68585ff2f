// What crosses the command bridge: one call from a page and its answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zozoza::plataforma {

struct Chamada {
    // Origin of the calling frame as the engine reported it ("https://host:port", "zozoza://app");
    // empty when the engine sent none. Never taken from anything the page can set.
    std::string origem;
    std::string rotulo_janela;  // label of the window whose page made the call
    std::string comando;
    std::string argumentos;  // JSON text of the argument object, as the page sent it
};

struct Resposta {
    bool ok = false;
    std::string json;  // the result on success; a JSON string holding the error text on failure
};

// Settles the page's promise. May be called from any thread, exactly once.
using Responder = std::function<void(Resposta)>;

// The program's handler for every call that reaches the bridge.
using TratadorChamada = std::function<void(const Chamada&, Responder)>;

}  // namespace zozoza::plataforma
