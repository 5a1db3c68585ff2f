// The command table and the dispatch of one call: policy, argument decoding, execution, answer.
#include "main/comandos.hpp"

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "base/identidade.hpp"
#include "main/argumentos.hpp"
#include "main/autostart.hpp"
#include "main/instalacao_atualizacao.hpp"
#include "main/janela_principal.hpp"
#include "main/lembrado.hpp"
#include "main/politica_acesso.hpp"
#include "main/verificacao_atualizacoes.hpp"

namespace zozoza {
namespace {

using Json = nlohmann::ordered_json;
using Comando = std::function<Resultado<Json>(Contexto&, const Argumentos&)>;
// Runs off the event-loop thread and answers through the callback, from whichever thread it finishes on.
using ComandoAssincrono =
    std::function<void(Contexto&, const Argumentos&, std::function<void(Resultado<Json>)> responder)>;

constexpr const char* SISTEMA =
#if defined(_WIN32)
    "windows"
#elif defined(__APPLE__)
    "macos"
#else
    "linux"
#endif
    " "
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#else
    "unknown";
#endif

Json texto_ou_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

Resultado<Json> nulo(const Status& s) {
    if (!s) return erro(s.erro());
    return Json(nullptr);
}

Resultado<Json> app_info(Contexto&, const Argumentos&) {
    return Json{{"versao", std::string(VERSAO)}, {"sistema", SISTEMA}};
}

Resultado<Json> lembrado(Contexto& c, const Argumentos&) {
    auto l = carregar_lembrado(c.caminho_lembrado);
    return Json{{"maximizado", l.maximizado},
                {"restaurante", texto_ou_null(l.restaurante)},
                {"terminal", texto_ou_null(l.terminal)}};
}

Resultado<Json> cmd_abrir_pdv(Contexto& c, const Argumentos&) { return nulo(abrir_pdv(c)); }

Resultado<Json> pdv_aberto(Contexto& c, const Argumentos& a) {
    auto autostart = a.booleano("autostart");
    if (!autostart) return erro(autostart.erro());
    auto restaurante = a.texto_opcional("restaurante");
    if (!restaurante) return erro(restaurante.erro());
    auto terminal = a.texto_opcional("terminal");
    if (!terminal) return erro(terminal.erro());
    perfil_pdv(c);
    salvar_lembrado(c.caminho_lembrado, Lembrado{true, *restaurante, *terminal});
    return nulo(definir_autostart(c, *autostart));
}

Resultado<Json> cmd_autostart_ligado(Contexto& c, const Argumentos&) { return Json(autostart_ligado(c)); }

Resultado<Json> cmd_definir_autostart(Contexto& c, const Argumentos& a) {
    auto ligado = a.booleano("ligado");
    if (!ligado) return erro(ligado.erro());
    return nulo(definir_autostart(c, *ligado));
}

Resultado<Json> atualizacao_pendente(Contexto&, const Argumentos&) {
    return texto_ou_null(versao_pendente());
}

void cmd_instalar_atualizacao(Contexto& c, const Argumentos&,
                              std::function<void(Resultado<Json>)> responder) {
    instalar_atualizacao(c, [responder = std::move(responder)](Status s) { responder(nulo(s)); });
}

// The commands built so far; the other program names are answered as not found.
const std::map<std::string, Comando, std::less<>>& tabela() {
    static const std::map<std::string, Comando, std::less<>> t{
        {"app_info", app_info},
        {"lembrado", lembrado},
        {"abrir_pdv", cmd_abrir_pdv},
        {"pdv_aberto", pdv_aberto},
        {"autostart_ligado", cmd_autostart_ligado},
        {"definir_autostart", cmd_definir_autostart},
        {"atualizacao_pendente", atualizacao_pendente},
    };
    return t;
}

const std::map<std::string, ComandoAssincrono, std::less<>>& tabela_assincrona() {
    static const std::map<std::string, ComandoAssincrono, std::less<>> t{
        {"instalar_atualizacao", cmd_instalar_atualizacao},
    };
    return t;
}

// Texts may carry bytes from outside (a command name, a system message): never let them break the JSON.
std::string para_json(const Json& valor) {
    return valor.dump(-1, ' ', false, Json::error_handler_t::replace);
}

plataforma::Resposta falha(const std::string& texto) { return {false, para_json(Json(texto))}; }

}  // namespace

void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder) {
    if (!comando_permitido(chamada.comando, chamada.origem, chamada.rotulo_janela,
                           contexto.config.origem_pdv))
        return responder(falha(texto_negado(chamada.comando)));
    auto comando = tabela().find(chamada.comando);
    auto assincrono = tabela_assincrona().find(chamada.comando);
    if (comando == tabela().end() && assincrono == tabela_assincrona().end())
        return responder(falha(texto_nao_encontrado(chamada.comando)));
    auto args = analisar_argumentos(chamada.argumentos);
    if (!args) return responder(falha("invalid args for command `" + chamada.comando + "`: " + args.erro()));
    if (assincrono != tabela_assincrona().end()) {
        return assincrono->second(contexto, Argumentos{*args, chamada.comando},
                                  [responder = std::move(responder)](Resultado<Json> resultado) {
                                      if (!resultado) return responder(falha(resultado.erro()));
                                      responder({true, para_json(*resultado)});
                                  });
    }
    auto resultado = comando->second(contexto, Argumentos{*args, chamada.comando});
    if (!resultado) return responder(falha(resultado.erro()));
    responder({true, para_json(*resultado)});
}

}  // namespace zozoza
