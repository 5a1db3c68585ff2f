// The command table and the dispatch of one call: policy, argument decoding, execution, answer.
#include "main/comandos.hpp"

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "base/identidade.hpp"
#include "main/argumentos.hpp"
#include "main/autostart.hpp"
#include "main/janela_comandos.hpp"
#include "main/janela_principal.hpp"
#include "main/lembrado.hpp"
#include "main/politica_acesso.hpp"

namespace zozoza {
namespace {

using Json = nlohmann::ordered_json;
using Comando = std::function<Resultado<Json>(Contexto&, const Argumentos&)>;
// A command that answers later, on the event loop, through `pronto` (exactly once).
using Pronto = std::function<void(Resultado<Json>)>;
using ComandoAdiado = std::function<void(Contexto&, const Argumentos&, Pronto)>;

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

Resultado<Json> cmd_alternar_tela_cheia(Contexto& c, const Argumentos&) {
    alternar_tela_cheia(c);
    return Json(nullptr);
}

Resultado<Json> cmd_abrir_painel(Contexto& c, const Argumentos& a) {
    auto destino = a.texto_opcional("destino");
    if (!destino) return erro(destino.erro());
    return nulo(abrir_painel(c, *destino));
}

void cmd_desconectar(Contexto& c, const Argumentos&, Pronto pronto) {
    desconectar(c, [pronto = std::move(pronto)](Status feito) { pronto(nulo(feito)); });
}

const std::map<std::string, ComandoAdiado, std::less<>>& tabela_adiados() {
    static const std::map<std::string, ComandoAdiado, std::less<>> t{
        {"desconectar", cmd_desconectar},
    };
    return t;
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
        {"alternar_tela_cheia", cmd_alternar_tela_cheia},
        {"abrir_painel", cmd_abrir_painel},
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
    auto adiado = tabela_adiados().find(chamada.comando);
    if (comando == tabela().end() && adiado == tabela_adiados().end())
        return responder(falha(texto_nao_encontrado(chamada.comando)));
    auto args = analisar_argumentos(chamada.argumentos);
    if (!args) return responder(falha("invalid args for command `" + chamada.comando + "`: " + args.erro()));
    if (adiado != tabela_adiados().end()) {
        return adiado->second(contexto, Argumentos{*args, chamada.comando},
                              [responder = std::move(responder)](Resultado<Json> r) {
                                  responder(r ? plataforma::Resposta{true, para_json(*r)} : falha(r.erro()));
                              });
    }
    auto resultado = comando->second(contexto, Argumentos{*args, chamada.comando});
    if (!resultado) return responder(falha(resultado.erro()));
    responder({true, para_json(*resultado)});
}

}  // namespace zozoza
