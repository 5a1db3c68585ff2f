// Decoding of the serial commands' framing and modem-line arguments.
#include "nucleo/ponte/argumentos_serial.hpp"

namespace zozoza {

// All four options are decoded before any is applied, and the first bad one, in the order read
// here, gives the error.
Resultado<plataforma::Enquadramento> ler_enquadramento(const Argumentos& a) {
    using plataforma::ControleFluxo;
    using plataforma::Paridade;
    plataforma::Enquadramento e;
    auto dados = a.inteiro_opcional("bitsDados", {5, 6, 7, 8});
    if (!dados) return erro(dados.erro());
    auto paridade = a.escolha_opcional("paridade", {"nenhuma", "par", "impar"});
    if (!paridade) return erro(paridade.erro());
    auto parada = a.inteiro_opcional("bitsParada", {1, 2});
    if (!parada) return erro(parada.erro());
    auto fluxo = a.escolha_opcional("controleFluxo", {"nenhum", "rtscts"});
    if (!fluxo) return erro(fluxo.erro());
    // Indexed by the position escolha_opcional returns, so each array must keep the order of its
    // list of texts above: "impar" is position 2 and gives Paridade::impar.
    constexpr Paridade PARIDADES[] = {Paridade::nenhuma, Paridade::par, Paridade::impar};
    constexpr ControleFluxo FLUXOS[] = {ControleFluxo::nenhum, ControleFluxo::rtscts};
    // The first * opens the Resultado, the second the optional inside; an empty optional leaves
    // the default of e in place.
    if (*dados) e.bits_dados = **dados;
    if (*paridade) e.paridade = PARIDADES[**paridade];
    if (*parada) e.bits_parada = **parada;
    if (*fluxo) e.controle_fluxo = FLUXOS[**fluxo];
    return e;
}

Resultado<plataforma::SinaisSaida> ler_sinais_saida(const Argumentos& a) {
    plataforma::SinaisSaida s;
    auto dtr = a.booleano_opcional("dtr");
    if (!dtr) return erro(dtr.erro());
    auto rts = a.booleano_opcional("rts");
    if (!rts) return erro(rts.erro());
    auto quebra = a.booleano_opcional("break");
    if (!quebra) return erro(quebra.erro());
    // The optionals are copied whole, so an explicit false stays distinct from a line that was not
    // mentioned.
    s.dtr = *dtr;
    s.rts = *rts;
    s.quebra = *quebra;
    return s;
}

nlohmann::ordered_json para_json(const plataforma::SinaisEntrada& sinais) {
    return {{"cts", sinais.cts}, {"dsr", sinais.dsr}, {"dcd", sinais.dcd}, {"ri", sinais.ri}};
}

}  // namespace zozoza
