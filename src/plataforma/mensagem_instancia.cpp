// The single-instance hand-over message, shared by the Unix and Windows channels.
#include "plataforma/mensagem_instancia.hpp"

#include <nlohmann/json.hpp>

namespace zozoza::plataforma {

std::string montar_mensagem_instancia(const std::vector<std::string>& argumentos, const std::string& pasta) {
    nlohmann::json json{{"argumentos", argumentos}, {"pasta", pasta}};
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<MensagemInstancia> ler_mensagem_instancia(std::string_view texto) {
    auto json = nlohmann::json::parse(texto, nullptr, false);
    if (!json.is_object() || !json.contains("argumentos") || !json.contains("pasta")) return std::nullopt;
    try {
        return MensagemInstancia{json["argumentos"].get<std::vector<std::string>>(),
                                 json["pasta"].get<std::string>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace zozoza::plataforma
