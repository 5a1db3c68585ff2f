// The command table and the dispatch of one call: policy, argument decoding, execution, answer.
#include "nucleo/ponte/comandos.hpp"

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/identidade.hpp"
#include "nucleo/bandeja/ao_ligar.hpp"
#include "nucleo/ponte/argumentos.hpp"
#include "nucleo/ponte/argumentos_serial.hpp"
#include "nucleo/atualizacao/atualizacao.hpp"
#include "nucleo/ponte/chamadas_em_voo.hpp"
#include "nucleo/ponte/enderecos_externos.hpp"
#include "nucleo/atualizacao/instalacao_atualizacao.hpp"
#include "nucleo/janela/janela_comandos.hpp"
#include "nucleo/janela/janela_principal.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "nucleo/ponte/politica_acesso.hpp"
#include "nucleo/diario/relato_inicio.hpp"
#include "nucleo/tarefas.hpp"
#include "nucleo/atualizacao/verificacao_atualizacoes.hpp"
#include "serial/enumeracao.hpp"

namespace zozoza {
namespace {

using Json = nlohmann::ordered_json;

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

Json comandos_do_chamador(Contexto& c, const Argumentos& a);

Resultado<Json> app_info(Contexto& c, const Argumentos& a) {
    return Json{
        {"versao", std::string(VERSAO)}, {"sistema", SISTEMA}, {"comandos", comandos_do_chamador(c, a)}};
}

Resultado<Json> lembrado(Contexto& c, const Argumentos&) {
    auto l = carregar_lembrado(c.caminho_lembrado);
    return Json{{"maximizado", l.maximizado},
                {"restaurante", texto_ou_null(l.restaurante)},
                {"terminal", texto_ou_null(l.terminal)}};
}

Resultado<Json> cmd_abrir_pdv(Contexto& c, const Argumentos&) {
    relatar_abertura_pdv(c);
    return nulo(abrir_pdv(c));
}

Resultado<Json> pdv_aberto(Contexto& c, const Argumentos& a) {
    auto autostart = a.booleano("autostart");
    if (!autostart) return erro(autostart.erro());
    auto restaurante = a.texto_opcional("restaurante", LIMITE_NOME);
    if (!restaurante) return erro(restaurante.erro());
    auto terminal = a.texto_opcional("terminal", LIMITE_NOME);
    if (!terminal) return erro(terminal.erro());
    if (auto so = a.somente({"autostart", "restaurante", "terminal"}); !so) return erro(so.erro());
    perfil_pdv(c);
    // A name left out is stored as none, as with null: the PDV web reports the whole terminal each time.
    salvar_lembrado(c.caminho_lembrado, Lembrado{true, *restaurante, *terminal});
    avisar_falha_pendente(c);  // the page is open now: the update that failed before it was
    return nulo(aplicar_autostart(c, *autostart));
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
    auto recebidos = c.serial->portas.ler(*nome);
    if (!recebidos) return erro(recebidos.erro());
    return Json(*recebidos);
}

Resultado<Trabalho> serial_portas(Contexto& c, const Argumentos&) {
    return Trabalho([d = &c.serial->dispositivos]() -> Resultado<Json> {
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
    auto enquadramento = ler_enquadramento(a);
    if (!enquadramento) return erro(enquadramento.erro());
    if (auto so = a.somente({"nome", "velocidade", "bitsDados", "paridade", "bitsParada", "controleFluxo"});
        !so)
        return erro(so.erro());
    return Trabalho([r = &c.serial->portas, nome = *nome, v = *velocidade, e = *enquadramento] {
        return nulo(r->abrir(nome, v, e));
    });
}

Resultado<Trabalho> serial_sinais(Contexto& c, const Argumentos& a) {
    auto nome = a.texto("nome");
    if (!nome) return erro(nome.erro());
    auto pedido = ler_sinais_saida(a);
    if (!pedido) return erro(pedido.erro());
    if (auto so = a.somente({"nome", "dtr", "rts", "break"}); !so) return erro(so.erro());
    return Trabalho([r = &c.serial->portas, nome = *nome, p = *pedido]() -> Resultado<Json> {
        auto entradas = r->sinais(nome, p);
        if (!entradas) return erro(entradas.erro());
        return para_json(*entradas);
    });
}

Resultado<Trabalho> serial_escrever(Contexto& c, const Argumentos& a) {
    auto nome = a.texto("nome");
    if (!nome) return erro(nome.erro());
    auto dados = a.bytes("dados");
    if (!dados) return erro(dados.erro());
    return Trabalho(
        [r = &c.serial->portas, nome = *nome, d = std::move(*dados)] { return nulo(r->escrever(nome, d)); });
}

Resultado<Trabalho> serial_fechar(Contexto& c, const Argumentos& a) {
    auto nome = a.texto("nome");
    if (!nome) return erro(nome.erro());
    return Trabalho([r = &c.serial->portas, nome = *nome]() -> Resultado<Json> {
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
    // A loop in a page would start the browser as fast as it can call.
    if (!c.aberturas->permitir(std::string(a.origem))) return erro(std::string(ABERTURAS_DEMAIS));
    return nulo(abrir_painel(c, *destino));
}

Resultado<Json> atualizacao_pendente(Contexto& c, const Argumentos&) {
    return texto_ou_null(c.atualizacao ? c.atualizacao->get().estado().versao_pendente() : std::nullopt);
}

void cmd_instalar_atualizacao(Contexto& c, const Argumentos&, Pronto&& pronto) {
    instalar_atualizacao(c, [p = std::move(pronto)](Status s) mutable { std::move(p)(nulo(s)); });
}

void cmd_desconectar(Contexto& c, const Argumentos&, Pronto&& pronto) {
    desconectar(c, [p = std::move(pronto)](Status s) mutable { std::move(p)(nulo(s)); });
}

// Who may call each command: the start page alone for the two that read or leave the remembered
// terminal; both pages for the rest.
constexpr auto PAGINA = Chamadores::pagina_inicial;
constexpr auto TODAS = Chamadores::todas;
constexpr auto NENHUMA = Facilidade::nenhuma;
constexpr auto SERIAL = Facilidade::serial;

const LinhaComando COMANDOS[] = {
    {"app_info", TODAS, NENHUMA, NoLaco{app_info}},
    {"lembrado", PAGINA, NENHUMA, NoLaco{lembrado}},
    {"abrir_pdv", PAGINA, NENHUMA, NoLaco{cmd_abrir_pdv}},
    {"pdv_aberto", TODAS, NENHUMA, NoLaco{pdv_aberto}},
    {"desconectar", TODAS, NENHUMA, Adiado{cmd_desconectar}},
    {"abrir_painel", TODAS, NENHUMA, NoLaco{cmd_abrir_painel}},
    {"alternar_tela_cheia", TODAS, NENHUMA, NoLaco{cmd_alternar_tela_cheia}},
    {"autostart_ligado", TODAS, NENHUMA, NoLaco{cmd_autostart_ligado}},
    {"definir_autostart", TODAS, NENHUMA, NoLaco{cmd_definir_autostart}},
    {"atualizacao_pendente", TODAS, NENHUMA, NoLaco{atualizacao_pendente}},
    {"instalar_atualizacao", TODAS, Facilidade::atualizacao, Adiado{cmd_instalar_atualizacao}},
    {"serial_portas", TODAS, SERIAL, NumTrabalhador{serial_portas}},
    {"serial_abrir", TODAS, SERIAL, NumTrabalhador{serial_abrir}},
    {"serial_ler", TODAS, SERIAL, NoLaco{serial_ler}},
    {"serial_escrever", TODAS, SERIAL, NumTrabalhador{serial_escrever}},
    {"serial_fechar", TODAS, SERIAL, NumTrabalhador{serial_fechar}},
    {"serial_sinais", TODAS, SERIAL, NumTrabalhador{serial_sinais}},
};

bool disponivel(const Contexto& c, Facilidade facilidade) {
    switch (facilidade) {
        case Facilidade::nenhuma:
            return true;
        case Facilidade::serial:
            return c.serial.has_value();
        case Facilidade::atualizacao:
            return c.atualizacao.has_value();
    }
    return false;
}

// The names this caller may use here: allowed by the policy and with their facility present, in the
// table's order.
Json comandos_do_chamador(Contexto& c, const Argumentos& a) {
    Json nomes = Json::array();
    if (a.janela != ROTULO_JANELA) return nomes;
    // The origin is classified once: app_info is the call a page makes most cheaply.
    const auto tipo = classificar_origem(a.origem, c.config.origem_pdv);
    for (const auto& linha : COMANDOS)
        if (disponivel(c, linha.facilidade) && chamador_permitido(linha.chamadores, tipo))
            nomes.push_back(linha.nome);
    return nomes;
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
void iniciar_no_trabalhador(Contexto& contexto, NumTrabalhador comando, const Argumentos& args,
                            plataforma::Responder&& responder) {
    auto trabalho = comando.corpo(contexto, args);
    if (!trabalho) return std::move(responder)(falha(trabalho.erro()));
    // Refused only while the program ends; the dropped Responder still settles the page's call.
    auto& trabalhadores = contexto.serial->tarefas;  // the rows run on workers all need the serial parts
    trabalhadores.enviar([trabalho = std::move(*trabalho), responder = std::move(responder)]() mutable {
        std::move(responder)(resposta(protegido([&] { return std::move(trabalho)(); })));
    });
}

// A command that answers later takes its Pronto over only by moving from it: if it throws before, the
// Pronto is still here and answers with the exception's text.
void iniciar_adiado(Contexto& contexto, Adiado comando, const Argumentos& args,
                    plataforma::Responder&& responder) {
    Pronto pronto([r = std::move(responder)](Resultado<Json> x) mutable { std::move(r)(resposta(x)); });
    try {
        comando.corpo(contexto, args, std::move(pronto));
    } catch (...) {
        if (pronto) std::move(pronto)(erro(texto_excecao()));
    }
}

// Runs the row's handler where the row says. The Responder goes by reference: whatever throws before a
// command takes it over leaves it here for the caller's guard to answer.
void executar(Contexto& contexto, const LinhaComando& linha, const Argumentos& args,
              plataforma::Responder& responder) {
    if (const auto* adiado = std::get_if<Adiado>(&linha.execucao))
        return iniciar_adiado(contexto, *adiado, args, std::move(responder));
    if (const auto* trabalhador = std::get_if<NumTrabalhador>(&linha.execucao))
        return iniciar_no_trabalhador(contexto, *trabalhador, args, std::move(responder));
    auto r = protegido([&] { return std::get<NoLaco>(linha.execucao).corpo(contexto, args); });
    std::move(responder)(resposta(r));
}

Resultado<std::string> texto_argumentos(const plataforma::Chamada& chamada) {
    return chamada.ler_corpo ? chamada.ler_corpo() : Resultado<std::string>(chamada.argumentos);
}

void despachar(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder& responder,
               TabelaComandos comandos) {
    contexto.laco.exigir("tratar_chamada");
    // Before anything that copies or repeats the name: a refusal costs what its text costs.
    if (!nome_de_comando_valido(comandos, chamada.comando))
        return std::move(responder)(falha(std::string(TEXTO_NOME_INVALIDO)));
    if (!contexto.em_voo->admitir(chamada.origem, responder))
        return std::move(responder)(falha(TEXTO_MUITAS_CHAMADAS));
    // Decided on the name and origin alone: a refused call's body is never read.
    if (!comando_permitido(comandos, chamada.comando, origem_confiavel(contexto, chamada),
                           chamada.rotulo_janela, contexto.config.origem_pdv))
        return std::move(responder)(falha(texto_negado(chamada.comando)));
    const auto* linha = procurar_comando(comandos, chamada.comando);
    if (!linha || !disponivel(contexto, linha->facilidade))
        return std::move(responder)(falha(texto_nao_encontrado(chamada.comando)));
    auto texto = texto_argumentos(chamada);
    if (!texto)
        return std::move(responder)(
            falha("invalid args for command `" + chamada.comando + "`: " + texto.erro()));
    auto args = analisar_argumentos(*texto);
    if (!args)
        return std::move(responder)(
            falha("invalid args for command `" + chamada.comando + "`: " + args.erro()));
    // The caller's trusted origin goes along for app_info's list; it outlives the synchronous part.
    executar(contexto, *linha,
             Argumentos{*args, chamada.comando, origem_confiavel(contexto, chamada), chamada.rotulo_janela},
             responder);
}

}  // namespace

TabelaComandos comandos_do_programa() { return COMANDOS; }

const LinhaComando* procurar_comando(TabelaComandos tabela, std::string_view nome) {
    for (const auto& linha : tabela)
        if (linha.nome == nome) return &linha;
    return nullptr;
}

void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder,
                    TabelaComandos comandos) {
    // Past the commands' own guard (decoding, the policy, a full queue): still answered, never thrown
    // into the engine's C callback, unless a command had already taken the Responder over.
    try {
        despachar(contexto, chamada, responder, comandos);
    } catch (...) {
        if (responder) std::move(responder)(falha(texto_excecao()));
    }
}

void tratar_chamada(Contexto& contexto, const plataforma::Chamada& chamada, plataforma::Responder responder) {
    tratar_chamada(contexto, chamada, std::move(responder), comandos_do_programa());
}

}  // namespace zozoza
