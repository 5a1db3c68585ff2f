// The single-instance hand-over message, shared by the Unix and Windows channels.
#include "plataforma/mensagem_instancia.hpp"

#include <nlohmann/json.hpp>

namespace zozoza::plataforma {
namespace {

constexpr const char* TOKEN = "tokenAtivacao";
constexpr const char* ID_INICIO = "idInicio";

std::string texto_opcional(const nlohmann::json& json, const char* chave) {
    auto item = json.find(chave);
    // Testing the type first keeps get from throwing, which would make ler_mensagem_instancia drop
    // the whole message over an optional member.
    return item != json.end() && item->is_string() ? item->get<std::string>() : std::string();
}

}  // namespace

std::string montar_mensagem_instancia(const MensagemInstancia& mensagem) {
    nlohmann::json json{{"argumentos", mensagem.argumentos}, {"pasta", mensagem.pasta}};
    // Empty values are left out; texto_opcional reads the missing key back as an empty string.
    if (!mensagem.ativacao.token.empty()) json[TOKEN] = mensagem.ativacao.token;
    if (!mensagem.ativacao.id_inicio.empty()) json[ID_INICIO] = mensagem.ativacao.id_inicio;
    // The default handler would throw on invalid UTF-8.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<MensagemInstancia> ler_mensagem_instancia(std::string_view texto) {
    // With exceptions off, malformed text gives a discarded value, which fails is_object.
    auto json = nlohmann::json::parse(texto, nullptr, false);
    if (!json.is_object() || !json.contains("argumentos") || !json.contains("pasta")) return std::nullopt;
    // Only the presence of both keys is known here: {"argumentos": [1], "pasta": ""} passes the
    // check above, then get throws on the number.
    try {
        return MensagemInstancia{json["argumentos"].get<std::vector<std::string>>(),
                                 json["pasta"].get<std::string>(),
                                 Ativacao{texto_opcional(json, TOKEN), texto_opcional(json, ID_INICIO)}};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace zozoza::plataforma
