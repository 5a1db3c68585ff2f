// Deployment settings and, in development builds, their override from a settings file.
#include "nucleo/terminal/configuracao.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/caminho.hpp"
#include "nucleo/terminal/chave_publica.hpp"
#include "plataforma/ambiente.hpp"

namespace zozoza {
namespace {

using nlohmann::json;

// An absent key succeeds without touching `destino`, so the value copied from the base settings
// stays. A key that is present but null is not a string and is refused. An empty string is
// accepted here and left for `validar_configuracao` to judge.
Status ler_texto(const json& obj, const char* chave, std::string& destino) {
    auto it = obj.find(chave);
    if (it == obj.end()) return sucesso();
    if (!it->is_string()) return erro(std::string("\"") + chave + "\" must be a string");
    destino = it->get<std::string>();
    return sucesso();
}

// The two probes are replaced together or not at all: a file cannot override just one. Only the
// JSON shape is checked here; the URL form is checked later, on the merged settings.
Status ler_sondas(const json& obj, std::vector<std::string>& destino) {
    auto it = obj.find("sondas_internet");
    if (it == obj.end()) return sucesso();
    // The order matters: the type and size tests must pass before the elements are indexed,
    // because indexing a const json value does no bounds check of its own.
    bool valido = it->is_array() && it->size() == 2 && (*it)[0].is_string() && (*it)[1].is_string();
    if (!valido) return erro("\"sondas_internet\" must be an array of two URL strings");
    destino = {(*it)[0].get<std::string>(), (*it)[1].get<std::string>()};
    return sucesso();
}

// The readers treat an absent key as normal, so a misspelt one would go unnoticed without this
// check. A new setting must be added to this list as well as to `aplicar_configuracao_teste`.
Status verificar_chaves(const json& obj) {
    static const std::vector<std::string> conhecidas{"origem_pdv",       "painel",        "email_suporte",
                                                     "host_atualizacao", "chave_publica", "sondas_internet",
                                                     "certificados"};
    for (const auto& [chave, _] : obj.items())
        if (std::find(conhecidas.begin(), conhecidas.end(), chave) == conhecidas.end())
            return erro("unknown key \"" + chave + "\"");
    return sucesso();
}

// These rules also stop a build whose baked values break them (cmake/conferir_configuracao.cmake).
const std::string HOST =
    R"(([a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*|\[[0-9a-f:.]+\]))";
// The first digit cannot be 0, so ":0" and ":080" do not match. The upper bound is left to
// `porta_valida`.
const std::string PORTA = "(:([1-9][0-9]*))?";

// A missing port is valid. The length test comes first so that `std::stoul` sees at most five
// digits and cannot overflow: 65535 passes, 65536 fails on value and 100000 on length.
bool porta_valida(const std::smatch& m, std::size_t grupo) {
    if (!m[grupo].matched) return true;
    const auto texto = m[grupo].str();
    return texto.size() <= 5 && std::stoul(texto) <= 65535;
}

// HOST has four groups, so the port's digits are group 6.
bool confere(const std::string& valor, const std::string& resto, bool porta_padrao_proibida) {
    // `resto` is appended after the port, so groups inside it start at 7 and do not move this
    // number; a group added to HOST or PORTA would.
    static constexpr std::size_t GRUPO_PORTA = 6;
    std::smatch m;
    if (!std::regex_match(valor, m, std::regex(HOST + PORTA + resto))) return false;
    if (!porta_valida(m, GRUPO_PORTA)) return false;
    // The engine writes https://h:443 as https://h: such an origin would match no page.
    return !(porta_padrao_proibida && m[GRUPO_PORTA].matched && m[GRUPO_PORTA].str() == "443");
}

bool origem_https(const std::string& v) {
    return v.starts_with("https://") && confere(v.substr(8), "", true);
}
bool url_https(const std::string& v) {
    return v.starts_with("https://") && confere(v.substr(8), R"(([/?][!-"$-~]*)?)", false);
}
bool host_porta(const std::string& v) { return confere(v, "", false); }
// Splits at the first "@"; a second one lands in the host part, whose pattern refuses it. The
// local part needs at least one character.
bool endereco_email(const std::string& v) {
    auto arroba = v.find('@');
    static const std::regex local(R"([A-Za-z0-9.!#$%&*+/=^_`{|}~-]+)");
    return arroba != std::string::npos && std::regex_match(v.substr(0, arroba), local) &&
           confere(v.substr(arroba + 1), "", false);
}

Status exigir(bool valido, const char* chave, const char* forma, const std::string& valor) {
    if (valido) return sucesso();
    return erro(std::string(chave) + " must be " + forma + ", not \"" + valor + "\"");
}

}  // namespace

// Stops at the first setting that breaks its rule. An empty public key is accepted; one that is
// not empty must be readable by `ler_chave_publica`.
Status validar_configuracao(const Configuracao& c) {
    constexpr const char* ORIGEM =
        "an HTTPS origin: https://host or https://host:port, in lower case, with nothing after it";
    // All four checks run while the list is built, before the first iteration; the order of the
    // rows decides only which error is reported.
    for (auto [valido, chave, forma, valor] : {
             std::tuple{origem_https(c.origem_pdv), "origem_pdv", ORIGEM, c.origem_pdv},
             std::tuple{origem_https(c.painel), "painel", ORIGEM, c.painel},
             std::tuple{endereco_email(c.email_suporte), "email_suporte", "a plain e-mail address, user@host",
                        c.email_suporte},
             std::tuple{host_porta(c.host_atualizacao), "host_atualizacao",
                        "host or host:port, in lower case", c.host_atualizacao},
         }) {
        if (auto v = exigir(valido, chave, forma, valor); !v) return v;
    }
    // A key that does not read would leave every update check off without a word.
    if (!c.chave_publica.empty() && !ler_chave_publica(c.chave_publica))
        return erro("chave_publica must be a Minisign public key: the whole .pub file in Base64 "
                    "(base64 -w0 key.pub) or its key line, not \"" +
                    c.chave_publica + "\"");
    for (const auto& sonda : c.sondas_internet) {
        if (auto v =
                exigir(url_https(sonda), "sondas_internet", "absolute https URLs without a fragment", sonda);
            !v)
            return v;
    }
    return sucesso();
}

// Works on a copy of `base`, so a failure leaves the caller's settings untouched. Validation runs
// on the merged result: a bad value in `base` that the file does not override is an error too.
Resultado<Configuracao> aplicar_configuracao_teste(const Configuracao& base, const std::string& texto) {
    // With exceptions turned off by the last argument, malformed text gives a discarded value,
    // tested next, instead of a throw.
    auto obj = json::parse(texto, nullptr, false);
    if (obj.is_discarded()) return erro("not valid JSON");
    if (!obj.is_object()) return erro("the settings must be a JSON object");
    if (auto v = verificar_chaves(obj); !v) return erro(v.erro());
    Configuracao c = base;
    // Each pair points into `c`, so `ler_texto` writes straight into the copy.
    for (auto [chave, destino] :
         {std::pair{"origem_pdv", &c.origem_pdv}, std::pair{"painel", &c.painel},
          std::pair{"email_suporte", &c.email_suporte}, std::pair{"host_atualizacao", &c.host_atualizacao},
          std::pair{"chave_publica", &c.chave_publica}})
        if (auto v = ler_texto(obj, chave, *destino); !v) return erro(v.erro());
    if (auto v = ler_sondas(obj, c.sondas_internet); !v) return erro(v.erro());
    std::string certificados;
    if (auto v = ler_texto(obj, "certificados", certificados); !v) return erro(v.erro());
    // An empty string counts as absent and keeps the path from `base`.
    if (!certificados.empty()) c.certificados = caminho_utf8(certificados);
    if (auto v = validar_configuracao(c); !v) return erro(v.erro());
    return c;
}

Resultado<Configuracao> carregar_configuracao() {
    Configuracao c = configuracao_embutida();
#ifdef ZOZOZA_TESTES
    // A variable set to an empty string is treated like one that is not set: the baked values are
    // used, still validated.
    const auto nome = plataforma::variavel_ambiente("ZOZOZA_CONFIG_TESTE");
    if (!nome || nome->empty()) {
        if (auto v = validar_configuracao(c); !v) return erro("settings: " + v.erro());
        return c;
    }
    std::ifstream arquivo(caminho_utf8(*nome), std::ios::binary);
    if (!arquivo) return erro("cannot read the settings file " + *nome);
    std::string texto{std::istreambuf_iterator<char>(arquivo), {}};
    auto lida = aplicar_configuracao_teste(c, texto);
    if (!lida) return erro("settings file " + *nome + ": " + lida.erro());
    // A relative certificate path is taken from the settings file's folder.
    if (lida->certificados && lida->certificados->is_relative())
        lida->certificados = caminho_utf8(*nome).parent_path() / *lida->certificados;
    return lida;
#else
    // Checked at configure time already; a build made around that check still never starts wrong.
    if (auto v = validar_configuracao(c); !v) return erro("settings: " + v.erro());
    return c;
#endif
}

}  // namespace zozoza
