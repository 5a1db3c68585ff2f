// The program's commands, one row each: who may call it, where it runs, what it needs, its handler.
// The access policy, the dispatch and the availability are all read from these rows.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/resultado.hpp"
#include "base/uma_vez.hpp"
#include "nucleo/ponte/argumentos.hpp"

namespace zozoza {

struct Contexto;

// A command's answer, given once from whichever thread it finishes on.
using Pronto = UmaVez<void(Resultado<nlohmann::ordered_json>)>;
// A worker's job: it keeps its own copies of what it needs, since the arguments die with the call.
using Trabalho = UmaVez<Resultado<nlohmann::ordered_json>()>;

// Runs on the event-loop thread and answers at once.
struct NoLaco {
    Resultado<nlohmann::ordered_json> (*corpo)(Contexto&, const Argumentos&);
};
// Decodes its arguments on the loop thread and returns the job a worker runs; the worker answers.
struct NumTrabalhador {
    Resultado<Trabalho> (*corpo)(Contexto&, const Argumentos&);
};
// Starts on the loop thread and answers later through its `Pronto`, taken over when it is moved from.
struct Adiado {
    void (*corpo)(Contexto&, const Argumentos&, Pronto&&);
};

enum class Chamadores {
    pagina_inicial,  // the built-in start page only
    todas,           // the start page and the PDV web
};

// A build or a test without the facility answers the command as not found.
enum class Facilidade { nenhuma, serial, atualizacao };

struct LinhaComando {
    std::string_view nome;
    Chamadores chamadores;
    Facilidade facilidade;
    std::variant<NoLaco, NumTrabalhador, Adiado> execucao;
};

using TabelaComandos = std::span<const LinhaComando>;

// The commands the program defines.
TabelaComandos comandos_do_programa();

// The row named `nome` (exact, case-sensitive), or null.
const LinhaComando* procurar_comando(TabelaComandos tabela, std::string_view nome);

}  // namespace zozoza
