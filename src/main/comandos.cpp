// The command table and the dispatch of one call: policy, argument decoding, execution, answer.
#include "main/comandos.hpp"

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "base/identidade.hpp"
#include "main/argumentos.hpp"
#include "main/autostart.hpp"
#include "main/instalacao_atualizacao.hpp"
#include "main/janela_comandos.hpp"
#include "main/janela_principal.hpp"
#include "main/lembrado.hpp"
#include "main/politica_acesso.hpp"
#include "main/tarefas.hpp"
#include "main/verificacao_atualizacoes.hpp"
#include "serial/enumeracao.hpp"

namespace zozoza {
namespace {

using Json = nlohmann::ordered_json;
// An asynchronous command decodes its arguments on the loop thread and returns the job a worker runs;
// the job keeps its own copies of what it needs, since the arguments die with the call.
using Trabalho = std::function<Resultado<Json>()>;
using ComandoAssincrono = std::function<Resultado<Trabalho>(Contexto&, const Argumentos&)>;
// A command that answers later through `pronto`, exactly once, from whichever thread it finishes on.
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
    auto restaurante = a.texto_opcional("restaurante", LIMITE_NOME);
    if (!restaurante) return erro(restaurante.erro());
    auto terminal = a.texto_opcional("terminal", LIMITE_NOME);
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

Resultado<Json> serial_ler(Contexto& c, const Argumentos& a) {
    auto nome = a.texto("nome");
    if (!nome) return erro(nome.erro());
    auto recebidos = c.portas->ler(*nome);
    if (!recebidos) return erro(recebidos.erro());
    return Json(*recebidos);
}

Resultado<Trabalho> serial_portas(Contexto& c, const Argumentos&) {
    return Trabalho([d = c.dispositivos_serial]() -> Resultado<Json> {
        auto portas = d->listar();
        if (!portas) return erro(portas.erro());
        return serial::para_json(serial::portas_usb(*portas));
    });
}

Resultado<Trabalho> serial_abrir(Contexto& c, const Argumentos& a) {
    auto nome = a.texto("nome");
    if (!nome) return erro(nome.erro());
    auto velocidade = a.inteiro_u32("velocidade");
    if (!velocidade) return erro(velocidade.erro());
    return Trabalho([r = c.portas, nome = *nome, v = *velocidade] { return nulo(r->abrir(nome, v)); });
}

Resultado<Trabalho> serial_escrever(Contexto& c, const Argumentos& a) {
    auto nome = a.texto("nome");
    if (!nome) return erro(nome.erro());
    auto dados = a.bytes("dados");
    if (!dados) return erro(dados.erro());
    return Trabalho(
        [r = c.portas, nome = *nome, d = std::move(*dados)] { return nulo(r->escrever(nome, d)); });
}

Resultado<Trabalho> serial_fechar(Contexto& c, const Argumentos& a) {
    auto nome = a.texto("nome");
    if (!nome) return erro(nome.erro());
    return Trabalho([r = c.portas, nome = *nome]() -> Resultado<Json> {
        r->fechar(nome);
        return Json(nullptr);
    });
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

Resultado<Json> atualizacao_pendente(Contexto&, const Argumentos&) {
    return texto_ou_null(versao_pendente());
}

void cmd_instalar_atualizacao(Contexto& c, const Argumentos&, Pronto pronto) {
    instalar_atualizacao(c, [pronto = std::move(pronto)](Status s) { pronto(nulo(s)); });
}

void cmd_desconectar(Contexto& c, const Argumentos&, Pronto pronto) {
    desconectar(c, [pronto = std::move(pronto)](Status feito) { pronto(nulo(feito)); });
}

const std::map<std::string, ComandoAdiado, std::less<>>& tabela_adiados() {
    static const std::map<std::string, ComandoAdiado, std::less<>> t{
        {"desconectar", cmd_desconectar},
        {"instalar_atualizacao", cmd_instalar_atualizacao},
    };
    return t;
}

// The commands built so far; the other program names are answered as not found.
const TabelaComandos& tabela() {
    static const TabelaComandos t{
        {"app_info", app_info},
        {"lembrado", lembrado},
        {"abrir_pdv", cmd_abrir_pdv},
        {"pdv_aberto", pdv_aberto},
        {"autostart_ligado", cmd_autostart_ligado},
        {"definir_autostart", cmd_definir_autostart},
        {"serial_ler", serial_ler},
        {"alternar_tela_cheia", cmd_alternar_tela_cheia},
        {"abrir_painel", cmd_abrir_painel},
        {"atualizacao_pendente", atualizacao_pendente},
    };
    return t;
}

const std::map<std::string, ComandoAssincrono, std::less<>>& tabela_assincrona() {
    static const std::map<std::string, ComandoAssincrono, std::less<>> t{
        {"serial_portas", serial_portas},
        {"serial_abrir", serial_abrir},
        {"serial_escrever", serial_escrever},
        {"serial_fechar", serial_fechar},
    };
    return t;
}

// Which commands need which facilities; a build or a test without them answers them as not found.
bool disponivel(const Contexto& c, std::string_view comando) {
    if (comando.starts_with("serial_")) return c.portas && c.dispositivos_serial && c.tarefas;
    if (comando == "instalar_atualizacao") return c.atualizacao != nullptr;
    return true;
}

// Texts may carry bytes from outside (a command name, a system message): never let them break the JSON.
std::string para_json(const Json& valor) {
    return valor.dump(-1, ' ', false, Json::error_handler_t::replace);
}

plataforma::Resposta falha(const std::string& texto) { return {false, para_json(Json(texto))}; }

// The built-in pages' origin is trusted only from the window's own start page: a PDV web (or any page)
// that manages to frame zozoza://app must not lend the frame the start page's rights.
std::string origem_confiavel(Contexto& contexto, const plataforma::Chamada& chamada) {
    if (chamada.origem != ORIGEM_LOCAL) return chamada.origem;
    auto* janela = contexto.shell.janela(chamada.rotulo_janela);
    if (!janela) return chamada.origem;  // gone meanwhile: the command answers that itself
    auto endereco = janela->url_atual();
    if (endereco && endereco->starts_with(std::string(ORIGEM_LOCAL) + "/")) return chamada.origem;
    return "";
}

// The call's error text for the exception being handled; only from inside a catch block.
std::string texto_excecao() {
    try {
        throw;
    } catch (const std::exception& e) {
        return std::string(ERRO_INTERNO) + e.what();
    } catch (...) {
        return std::string(ERRO_INTERNO) + "unknown exception";
    }
}

// Runs a command's body; an exception becomes the call's error text, so it never unwinds into the
// engine's callback or ends a worker thread.
template <class F>
Resultado<Json> protegido(F&& corpo) {
    try {
        return corpo();
    } catch (...) {
        return erro(texto_excecao());
    }
}

plataforma::Resposta resposta(const Resultado<Json>& r) {
    if (!r) return falha(r.erro());
    return {true, para_json(*r)};
}

// Decodes on this thread, then hands the job and the Responder to a worker, which answers.
void iniciar_assincrono(Contexto& contexto, const ComandoAssincrono& comando,
                        const plataforma::Chamada& chamada, const nlohmann::json& args,
                        plataforma::Responder responder) {
    auto trabalho = comando(contexto, Argumentos{args, chamada.comando});
    if (!trabalho) return responder(falha(trabalho.erro()));
    // Refused only while the program ends; the dropped Responder still settles the page's call.
    contexto.tarefas->enviar([trabalho = std::move(*trabalho), responder = std::move(responder)] {
        responder(resposta(protegido(trabalho)));
    });
}

Resultado<std::string> texto_argumentos(const plataforma::Chamada& chamada) {
    return chamada.ler_corpo ? chamada.ler_corpo() : Resultado<std::string>(chamada.argumentos);
}

void despachar(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder& responder,
               const TabelaComandos& comandos) {
    // Decided on the name and origin alone: a refused call's body is never read.
    if (!comando_permitido(chamada.comando, origem_confiavel(contexto, chamada), chamada.rotulo_janela,
                           contexto.config.origem_pdv))
        return responder(falha(texto_negado(chamada.comando)));
    auto comando = comandos.find(chamada.comando);
    auto assincrono = tabela_assincrona().find(chamada.comando);
    auto adiado = tabela_adiados().find(chamada.comando);
    if ((comando == comandos.end() && assincrono == tabela_assincrona().end() &&
         adiado == tabela_adiados().end()) ||
        !disponivel(contexto, chamada.comando))
        return responder(falha(texto_nao_encontrado(chamada.comando)));
    auto texto = texto_argumentos(chamada);
    if (!texto)
        return responder(falha("invalid args for command `" + chamada.comando + "`: " + texto.erro()));
    auto args = analisar_argumentos(*texto);
    if (!args) return responder(falha("invalid args for command `" + chamada.comando + "`: " + args.erro()));
    // Both kinds that answer later get a copy of the Responder: the original stays usable here, should
    // the command throw before it hands its copy on (a call is settled once, whichever answers first).
    if (adiado != tabela_adiados().end())
        return adiado->second(contexto, Argumentos{*args, chamada.comando},
                              [responder](Resultado<Json> r) { responder(resposta(r)); });
    if (comando == comandos.end())
        return iniciar_assincrono(contexto, assincrono->second, chamada, *args, responder);
    responder(resposta(protegido([&] {
        return comando->second(contexto, Argumentos{*args, chamada.comando});
    })));
}

}  // namespace

void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder,
                    const TabelaComandos& comandos) {
    // Past the commands' own guard (decoding, the policy, a full queue): still answered, never thrown
    // into the engine's C callback.
    try {
        despachar(contexto, chamada, responder, comandos);
    } catch (...) {
        responder(falha(texto_excecao()));
    }
}

void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder) {
    tratar_chamada(contexto, chamada, std::move(responder), tabela());
}

}  // namespace zozoza
