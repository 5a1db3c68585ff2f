// What a later start hands to the running instance, in the same JSON on every platform:
// {"argumentos": [...], "pasta": "...", "tokenAtivacao": "...", "idInicio": "..."}, the last two only
// when the launcher gave them. A first instance that knows only the first two reads it all the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/ativacao.hpp"

namespace zozoza::plataforma {

struct MensagemInstancia {
    std::vector<std::string> argumentos;
    std::string pasta;  // the later start's working folder, UTF-8
    Ativacao ativacao;
};

// Compact JSON, no line end. Arguments need not be UTF-8; the first instance ignores them, so a byte
// replaced on the way costs nothing.
std::string montar_mensagem_instancia(const MensagemInstancia& mensagem);

// Nothing for text that is not one of these messages. An activation member of another type, which no
// start of this program sends, counts as absent: the window still comes forward as best it can.
std::optional<MensagemInstancia> ler_mensagem_instancia(std::string_view texto);

}  // namespace zozoza::plataforma
