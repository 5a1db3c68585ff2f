// The port registry and the reader threads that fill each port's receive buffer.
#include "serial/registro.hpp"

#include <array>
#include <optional>
#include <string>
#include <system_error>

#include "base/avisos.hpp"

namespace zozoza::serial {
namespace {

bool parada(EstadoLeitura& estado) {
    Travado trava(estado.trava_parada);
    return estado.parada;
}

void parar(EstadoLeitura& estado) {
    Travado trava(estado.trava_parada);
    estado.parada = true;
}

void guardar(EstadoLeitura& estado, const std::uint8_t* dados, std::size_t n) {
    Travado trava(estado.trava_recebidos);
    auto& r = estado.recebidos;
    r.insert(r.end(), dados, dados + n);
    if (r.size() > LIMITE_RECEPCAO) r.erase(r.begin(), r.end() - LIMITE_RECEPCAO);
}

// The reader: no pause of its own, the read's time limit paces it and bounds how late a stop is seen.
// On a failure it closes its handle before raising the flag, so whoever sees the flag finds the device free.
void ler_continuamente(std::unique_ptr<plataforma::PortaSerial> porta,
                       std::shared_ptr<EstadoLeitura> estado, std::string nome) {
    std::array<std::uint8_t, TAMANHO_BLOCO> bloco;
    while (!parada(*estado)) {
        auto lidos = porta->ler(bloco.data(), bloco.size(), TEMPO_LIMITE);
        if (!lidos) {
            if (!parada(*estado)) avisar("serial", nome + ": the port failed while reading, and is closed: " + lidos.erro());
            porta.reset();
            parar(*estado);
            return;
        }
        if (*lidos > 0) guardar(*estado, bloco.data(), *lidos);
    }
}

// Tells the port's writer and reader to stop, closes the write handle once a write in progress has
// ended (within one write step) and waits for the reader to close its own (within one read time limit).
// By the one who took the port out of the registry, never under the registry lock.
void liberar(PortaAberta& porta) {
    porta.fechamento.request_stop();
    parar(*porta.estado);
    {
        Travado trava(porta.trava_escrita);
        porta.escrita.reset();
    }
    if (porta.leitor.joinable()) porta.leitor.join();
}

Status avisar_recusa(const std::string& nome, std::uint32_t velocidade, const std::string& motivo) {
    avisar("serial", nome + " at " + std::to_string(velocidade) + " baud cannot be opened: " + motivo);
    return erro(motivo);
}

}  // namespace

PortaAberta::PortaAberta(std::unique_ptr<plataforma::PortaSerial> escrita_, std::uint32_t velocidade,
                         int bits_por_byte)
    : por_byte(plataforma::tempo_por_byte(velocidade, bits_por_byte)), escrita(std::move(escrita_)) {}

// Reached without liberar only for a port whose reader has ended (ler forgets it), or whose reader
// never started: nothing here waits.
PortaAberta::~PortaAberta() {
    parar(*estado);
    escrita.reset();
    if (leitor.joinable()) leitor.join();
}

RegistroPortas::RegistroPortas(plataforma::DispositivosSerial& dispositivos) : dispositivos_(dispositivos) {}

RegistroPortas::~RegistroPortas() { encerrar(); }

std::shared_ptr<PortaAberta> RegistroPortas::achar(const std::string& nome) {
    Travado trava(trava_);
    auto item = portas_.find(nome);
    return item == portas_.end() ? nullptr : item->second;
}

std::shared_ptr<PortaAberta> RegistroPortas::retirar(const std::string& nome) {
    Travado trava(trava_);
    auto item = portas_.find(nome);
    if (item == portas_.end()) return nullptr;
    auto porta = std::move(item->second);
    portas_.erase(item);
    return porta;
}

Status RegistroPortas::abrir(const std::string& nome, std::uint32_t velocidade,
                             const plataforma::Enquadramento& enquadramento) {
    if (nome.find('\0') != std::string::npos) return erro(NOME_COM_NULO);
    if (auto antiga = retirar(nome)) liberar(*antiga);
    auto escrita = dispositivos_.abrir(nome, velocidade, enquadramento);
    if (!escrita) return avisar_recusa(nome, velocidade, escrita.erro());
    auto copia = (*escrita)->duplicar();
    if (!copia) return avisar_recusa(nome, velocidade, copia.erro());
    auto nova = std::make_shared<PortaAberta>(std::move(*escrita), velocidade,
                                              plataforma::bits_por_byte(enquadramento));
    try {
        nova->leitor = std::thread(ler_continuamente, std::move(*copia), nova->estado, nome);
    } catch (const std::system_error& falha) {
        return erro(std::string("A tarefa de abrir a porta falhou: ") + falha.what());
    }
    std::shared_ptr<PortaAberta> deslocada;
    bool recusada = false;
    {
        Travado trava(trava_);
        // The program is ending: nobody may keep a device open past the readers' stop.
        recusada = encerrado_;
        // A concurrent open of the same name may have registered first: the later one wins.
        if (!recusada) deslocada = std::exchange(portas_[nome], nova);
    }
    if (recusada) {
        liberar(*nova);
        return erro(PORTA_FECHADA);
    }
    if (deslocada) liberar(*deslocada);
    return sucesso();
}

Resultado<std::vector<std::uint8_t>> RegistroPortas::ler(const std::string& nome) {
    auto porta = achar(nome);
    if (!porta) return erro(PORTA_FECHADA);
    if (!parada(*porta->estado)) {
        Travado trava(porta->estado->trava_recebidos);
        return std::exchange(porta->estado->recebidos, {});
    }
    // The reader has ended: forget the port, unless a command has already put another in its place.
    {
        Travado trava(trava_);
        auto item = portas_.find(nome);
        if (item != portas_.end() && item->second == porta) portas_.erase(item);
    }
    // Not released here, which would wait for a write in progress: the write stops within a step, and
    // the last one to let go of the port closes it.
    porta->fechamento.request_stop();
    return erro(PORTA_FECHADA);
}

Status RegistroPortas::escrever(const std::string& nome, const std::vector<std::uint8_t>& dados) {
    auto porta = achar(nome);
    if (!porta) return erro(PORTA_FECHADA);
    Travado trava(porta->trava_escrita);
    if (!porta->escrita || porta->fechamento.stop_requested()) return erro(PORTA_FECHADA);
    if (dados.empty()) return sucesso();
    const plataforma::PrazoEscrita prazo{porta->por_byte, MARGEM_ESCRITA, porta->fechamento.get_token()};
    auto escrito = porta->escrita->escrever(dados.data(), dados.size(), prazo);
    if (!escrito && porta->fechamento.stop_requested()) return erro(PORTA_FECHADA);
    if (!escrito) avisar("serial", nome + ": a write failed: " + escrito.erro());
    return escrito;
}

Resultado<plataforma::SinaisEntrada> RegistroPortas::sinais(const std::string& nome,
                                                            const plataforma::SinaisSaida& pedido) {
    auto porta = achar(nome);
    if (!porta) return erro(PORTA_FECHADA);
    Travado trava(porta->trava_escrita);
    if (!porta->escrita || porta->fechamento.stop_requested()) return erro(PORTA_FECHADA);
    return porta->escrita->sinais(pedido);
}

void RegistroPortas::fechar(const std::string& nome) {
    if (auto porta = retirar(nome)) liberar(*porta);
}

void RegistroPortas::encerrar() { fechar_todas(true); }

void RegistroPortas::fechar_todas(bool para_sempre) {
    std::map<std::string, std::shared_ptr<PortaAberta>> todas;
    {
        Travado trava(trava_);
        encerrado_ = encerrado_ || para_sempre;
        todas.swap(portas_);
    }
    // Every writer and reader is told first, so they all stop within one step, not one after another.
    for (auto& [_, porta] : todas) {
        porta->fechamento.request_stop();
        parar(*porta->estado);
    }
    for (auto& [_, porta] : todas) liberar(*porta);
}

}  // namespace zozoza::serial
