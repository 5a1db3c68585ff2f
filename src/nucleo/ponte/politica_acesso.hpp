// Which page may call which command: decided by the caller's window label and origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nucleo/ponte/tabela_comandos.hpp"

namespace zozoza {

struct Origem {
    std::string esquema;       // lower case
    std::string host;          // lower case
    int porta = 0;             // explicit or the scheme's default; 0 when the scheme has none
    bool credenciais = false;  // a userinfo part ("user@") was present
};

// Parses an origin or absolute URL. Nothing for text that is not one (including "null").
std::optional<Origem> analisar_origem(std::string_view url);

// Could be one of the commands of `tabela`: no longer than its longest, and only the characters command
// names are made of (a-z and '_'). Anything else is refused first, with a text that does not repeat it.
bool nome_de_comando_valido(TabelaComandos tabela, std::string_view nome);
inline constexpr std::string_view TEXTO_NOME_INVALIDO = "Command name not valid";

enum class TipoOrigem { local, pdv, outra };

TipoOrigem classificar_origem(std::string_view origem, std::string_view origem_pdv);

// True when a page of kind `tipo` in the window `main` may call a command open to `chamadores`.
bool chamador_permitido(Chamadores chamadores, TipoOrigem tipo);

// True when the page at `origem` in the window `rotulo_janela` may call `comando`, a row of `tabela`.
bool comando_permitido(TabelaComandos tabela, std::string_view comando, std::string_view origem,
                       std::string_view rotulo_janela, std::string_view origem_pdv);

// "Command X not allowed by ACL"
std::string texto_negado(std::string_view comando);
// "Command X not found"
std::string texto_nao_encontrado(std::string_view comando);

}  // namespace zozoza
