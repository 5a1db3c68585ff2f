// Deployment settings and, in development builds, their override from a settings file.
#include "main/configuracao.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/caminho.hpp"
#include "plataforma/ambiente.hpp"

namespace zozoza {
namespace {

using nlohmann::json;

Status ler_texto(const json& obj, const char* chave, std::string& destino) {
    auto it = obj.find(chave);
    if (it == obj.end()) return sucesso();
    if (!it->is_string()) return erro(std::string("\"") + chave + "\" must be a string");
    destino = it->get<std::string>();
    return sucesso();
}

Status ler_sondas(const json& obj, std::vector<std::string>& destino) {
    auto it = obj.find("sondas_internet");
    if (it == obj.end()) return sucesso();
    bool valido = it->is_array() && it->size() == 2 && (*it)[0].is_string() && (*it)[1].is_string();
    if (!valido) return erro("\"sondas_internet\" must be an array of two URL strings");
    destino = {(*it)[0].get<std::string>(), (*it)[1].get<std::string>()};
    return sucesso();
}

Status verificar_chaves(const json& obj) {
    static const std::vector<std::string> conhecidas{"origem_pdv",       "painel",        "email_suporte",
                                                     "host_atualizacao", "chave_publica", "sondas_internet",
                                                     "certificados"};
    for (const auto& [chave, _] : obj.items())
        if (std::find(conhecidas.begin(), conhecidas.end(), chave) == conhecidas.end())
            return erro("unknown key \"" + chave + "\"");
    return sucesso();
}

}  // namespace

Resultado<Configuracao> aplicar_configuracao_teste(const Configuracao& base, const std::string& texto) {
    auto obj = json::parse(texto, nullptr, false);
    if (obj.is_discarded()) return erro("not valid JSON");
    if (!obj.is_object()) return erro("the settings must be a JSON object");
    if (auto v = verificar_chaves(obj); !v) return erro(v.erro());
    Configuracao c = base;
    for (auto [chave, destino] :
         {std::pair{"origem_pdv", &c.origem_pdv}, std::pair{"painel", &c.painel},
          std::pair{"email_suporte", &c.email_suporte}, std::pair{"host_atualizacao", &c.host_atualizacao},
          std::pair{"chave_publica", &c.chave_publica}})
        if (auto v = ler_texto(obj, chave, *destino); !v) return erro(v.erro());
    if (auto v = ler_sondas(obj, c.sondas_internet); !v) return erro(v.erro());
    std::string certificados;
    if (auto v = ler_texto(obj, "certificados", certificados); !v) return erro(v.erro());
    if (!certificados.empty()) c.certificados = caminho_utf8(certificados);
    return c;
}

Resultado<Configuracao> carregar_configuracao() {
    Configuracao c = configuracao_embutida();
#ifdef ZOZOZA_TESTES
    const auto nome = plataforma::variavel_ambiente("ZOZOZA_CONFIG_TESTE");
    if (!nome || nome->empty()) return c;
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
    return c;
#endif
}

}  // namespace zozoza
