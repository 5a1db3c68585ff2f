// The failed update's record: when it is held back, and its file.
#include "nucleo/atualizacao/falha_atualizacao.hpp"

#include <ctime>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "plataforma/arquivo.hpp"

namespace zozoza {
namespace {

constexpr std::size_t LIMITE_ARQUIVO = 16 * 1024;
constexpr std::size_t LIMITE_MOTIVO = 1000;

std::string json_texto(const std::string& valor) {
    // The default error handler throws on invalid UTF-8; replace puts U+FFFD there instead, which
    // matters because falha_dos_argumentos can cut a reason in the middle of a character.
    return nlohmann::json(valor).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool retida(const std::optional<FalhaAtualizacao>& falha, std::string_view versao,
            std::chrono::system_clock::time_point agora) {
    if (!falha || falha->versao != versao) return false;
    // For a failure at 10:00 the two bounds together hold the version after 04:00 and before
    // 16:00, both ends excluded.
    return agora < falha->quando + RETENCAO_FALHA && falha->quando < agora + RETENCAO_FALHA;
}

std::string fim_da_retencao(const FalhaAtualizacao& falha) {
    const std::time_t t = std::chrono::system_clock::to_time_t(falha.quando + RETENCAO_FALHA);
    std::tm utc{};
#ifdef _WIN32
    // The two platforms take the same pair of arguments in opposite order.
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return texto;
}

std::string escrever_falha(const FalhaAtualizacao& falha) {
    // Fractions of a second are dropped here, so a record read back can differ slightly from the
    // one in memory.
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(falha.quando.time_since_epoch());
    nlohmann::json j = {{"versao", falha.versao}, {"quando", segundos.count()}, {"motivo", falha.motivo}};
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Resultado<FalhaAtualizacao> ler_falha(std::string_view texto) {
    auto j = nlohmann::json::parse(texto, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return erro("not a JSON object");
    auto versao = j.find("versao"), quando = j.find("quando"), motivo = j.find("motivo");
    // The type is tested before get, which throws on a mismatch; an empty version is refused like
    // a missing one.
    if (versao == j.end() || !versao->is_string() || versao->get<std::string>().empty())
        return erro("no version");
    if (quando == j.end() || !quando->is_number_integer()) return erro("no time");
    FalhaAtualizacao f;
    f.versao = versao->get<std::string>();
    f.quando = std::chrono::system_clock::time_point(std::chrono::seconds(quando->get<long long>()));
    // The reason is optional: when it is missing or not a string the record still counts, with an
    // empty reason.
    if (motivo != j.end() && motivo->is_string()) f.motivo = motivo->get<std::string>();
    return f;
}

std::optional<FalhaAtualizacao> carregar_falha(const std::filesystem::path& caminho) {
    std::ifstream arquivo(caminho, std::ios::binary);
    if (!arquivo) return std::nullopt;
    // One byte past the limit, so a file of 16385 bytes or more fills the buffer and is told apart
    // from one of exactly 16384.
    std::string texto(LIMITE_ARQUIVO + 1, '\0');
    arquivo.read(texto.data(), static_cast<std::streamsize>(texto.size()));
    // Reaching the end of a shorter file sets only the eof and fail bits, so just bad() is an
    // error here and gcount() gives the real length.
    if (arquivo.bad()) return std::nullopt;
    texto.resize(static_cast<std::size_t>(arquivo.gcount()));
    if (texto.size() > LIMITE_ARQUIVO) return std::nullopt;
    auto falha = ler_falha(texto);
    if (!falha) return std::nullopt;
    return *falha;
}

Status salvar_falha(const std::filesystem::path& caminho, const FalhaAtualizacao& falha) {
    if (auto pasta = plataforma::criar_pasta_privada(caminho.parent_path()); !pasta) return pasta;
    return plataforma::substituir_arquivo(caminho, escrever_falha(falha));
}

std::optional<FalhaAtualizacao> falha_dos_argumentos(const std::vector<std::string>& argumentos,
                                                     std::chrono::system_clock::time_point agora) {
    // Index 0 is the program's name, and both values must follow the flag: with four arguments the
    // flag at 1 is taken (1 + 2 < 4), with three it is ignored.
    for (std::size_t i = 1; i + 2 < argumentos.size(); ++i) {
        if (argumentos[i] != ARGUMENTO_FALHA) continue;
        if (argumentos[i + 1].empty()) return std::nullopt;
        std::string motivo = argumentos[i + 2].substr(0, LIMITE_MOTIVO);
        return FalhaAtualizacao{argumentos[i + 1], agora, motivo.empty() ? "no reason given" : motivo};
    }
    return std::nullopt;
}

std::string detalhe_falha(const FalhaAtualizacao& falha) {
    auto literal = [](const std::string& v) {
        std::string r;
        for (char c : json_texto(v)) r += c == '<' ? std::string("\\u003c") : std::string(1, c);
        return r;
    };
    return "{\"versao\": " + literal(falha.versao) + ", \"motivo\": " + literal(falha.motivo) + "}";
}

}  // namespace zozoza
