// What a later start hands to the running instance, in the same JSON on every platform:
// {"argumentos": [...], "pasta": "..."}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zozoza::plataforma {

struct MensagemInstancia {
    std::vector<std::string> argumentos;
    std::string pasta;  // the later start's working folder, UTF-8
};

// Compact JSON, no line end. Arguments need not be UTF-8; the first instance ignores them, so a byte
// replaced on the way costs nothing.
std::string montar_mensagem_instancia(const std::vector<std::string>& argumentos, const std::string& pasta);

// Nothing for text that is not one of these messages.
std::optional<MensagemInstancia> ler_mensagem_instancia(std::string_view texto);

}  // namespace zozoza::plataforma
