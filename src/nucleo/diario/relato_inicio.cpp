// The start page's outcome logged, with the reason the PDV web does not answer found by the program itself
// (the page's own probe is opaque: it only knows that no answer came).
#include "nucleo/diario/relato_inicio.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "base/avisos.hpp"
#include "nucleo/atualizacao/atualizacao.hpp"
#include "nucleo/contexto.hpp"

namespace zozoza {
namespace {

// Turns the start page's outcome word into warnings and, for "zozoza", starts a task that makes
// one HTTP request to the PDV address and logs what came of it. The flag inicio_em_falha in the
// context links the two entry points: relatar_inicio sets it, and relatar_abertura_pdv clears it
// and logs the recovery.
constexpr auto PRAZO_SONDA = std::chrono::seconds(10);

// Takes the status and stops there: the body is not needed.
struct SoStatus final : plataforma::ReceptorHttp {
    // Stays 0 until a response header arrives, which is how sondar_pdv tells an answer from a
    // failed connection.
    long status = 0;
    Status cabecalho(const plataforma::CabecalhoHttp& c) override {
        status = c.status;
        return erro("enough");
    }
    Status bloco(std::string_view) override { return sucesso(); }
};

void sondar_pdv(plataforma::Http& http, const std::string& endereco, std::stop_token parar) {
    plataforma::PedidoHttp pedido{.url = endereco,
                                  .limite_bytes = 64 * 1024,
                                  .prazo = std::chrono::steady_clock::now() + PRAZO_SONDA,
                                  .a_partir_de = 0,
                                  .se_intervalo = {}};
    SoStatus receptor;
    auto feito = http.transferir(pedido, receptor, parar);
    // A stop can also cut the transfer short; without this return, an exit could be logged as a
    // PDV failure.
    if (parar.stop_requested()) return;
    // The status is tested before feito because cabecalho refuses every response: a 200 also ends
    // as an error, yet is told as "got HTTP 200".
    std::string motivo = receptor.status != 0
                             ? "the program's own request got HTTP " + std::to_string(receptor.status) +
                                   ", so the web view refused what this computer's other programs accept"
                             : "the program's own request failed: " + feito.erro();
    avisar("pdv-motivo", endereco + ": " + motivo);
}

}  // namespace

void relatar_inicio(Contexto& contexto, std::string_view caso) {
    contexto.laco.exigir(__func__);
    const auto endereco = contexto.config.endereco_pdv();
    if (caso == "computador" || caso == "zozoza") contexto.inicio_em_falha = true;
    if (caso == "computador") {
        avisar("sem-internet", "the PDV web " + endereco +
                                   " and both internet probes do not answer: the start page shows \"Este "
                                   "computador está sem internet\" and tries again");
    } else if (caso == "zozoza") {
        if (!avisar("pdv-fora", "the PDV web " + endereco +
                                    " does not answer while the internet does: the start page shows \"A Zozoza "
                                    "está com instabilidade\" and tries again"))
            return;  // counted; its reason was looked for less than a minute ago
        if (!contexto.atualizacao) return;
        auto& atualizacao = contexto.atualizacao->get();
        (void)atualizacao.iniciar_tarefa(
            [&http = atualizacao.facilidades().http, endereco](std::stop_token parar) {
                // The task holds its own copy of the address, since the local one ends with
                // relatar_inicio, but only a reference to http, which must outlive it.
                sondar_pdv(http, endereco, parar);
            },
            "the PDV web's probe");
    }
}

void relatar_abertura_pdv(Contexto& contexto) {
    contexto.laco.exigir(__func__);
    // Reads and clears the flag in one step, so only the first opening after a failure is logged.
    if (!std::exchange(contexto.inicio_em_falha, false)) return;
    avisar("pdv-volta", "the PDV web " + contexto.config.endereco_pdv() + " answers again: the window opens it");
}

}  // namespace zozoza
