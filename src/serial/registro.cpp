// The port registry and the reader threads that fill each port's receive buffer.
#include "serial/registro.hpp"

#include <array>
#include <optional>
#include <system_error>

namespace zozoza::serial {
namespace {

bool parada(EstadoLeitura& estado) {
    std::lock_guard trava(estado.trava_parada);
    return estado.parada;
}

void parar(EstadoLeitura& estado) {
    std::lock_guard trava(estado.trava_parada);
    estado.parada = true;
}

void guardar(EstadoLeitura& estado, const std::uint8_t* dados, std::size_t n) {
    std::lock_guard trava(estado.trava_recebidos);
    auto& r = estado.recebidos;
    r.insert(r.end(), dados, dados + n);
    if (r.size() > LIMITE_RECEPCAO) r.erase(r.begin(), r.end() - LIMITE_RECEPCAO);
}

// The reader: no pause of its own, the read's time limit paces it and bounds how late a stop is seen.
// On a failure it closes its handle before raising the flag, so whoever sees the flag finds the device free.
void ler_continuamente(std::unique_ptr<plataforma::PortaSerial> porta,
                       std::shared_ptr<EstadoLeitura> estado) {
    std::array<std::uint8_t, TAMANHO_BLOCO> bloco;
    while (!parada(*estado)) {
        auto lidos = porta->ler(bloco.data(), bloco.size(), TEMPO_LIMITE);
        if (!lidos) {
            porta.reset();
            parar(*estado);
            return;
        }
        if (*lidos > 0) guardar(*estado, bloco.data(), *lidos);
    }
}

// Stops the reader, closes the write handle and waits for the reader to close its own. Never under the
// registry lock: it takes up to one read time limit.
void liberar(PortaAberta porta) {
    parar(*porta.estado);
    porta.escrita.reset();
    if (porta.leitor.joinable()) porta.leitor.join();
}

}  // namespace

RegistroPortas::RegistroPortas(plataforma::DispositivosSerial& dispositivos) : dispositivos_(dispositivos) {}

RegistroPortas::~RegistroPortas() { encerrar(); }

std::optional<PortaAberta> RegistroPortas::retirar(const std::string& nome) {
    std::lock_guard trava(trava_);
    auto item = portas_.find(nome);
    if (item == portas_.end()) return std::nullopt;
    PortaAberta porta = std::move(item->second);
    portas_.erase(item);
    return porta;
}

Status RegistroPortas::abrir(const std::string& nome, std::uint32_t velocidade) {
    if (auto antiga = retirar(nome)) liberar(std::move(*antiga));
    auto escrita = dispositivos_.abrir(nome, velocidade);
    if (!escrita) return erro(escrita.erro());
    auto copia = (*escrita)->duplicar();
    if (!copia) return erro(copia.erro());
    PortaAberta nova{std::move(*escrita), std::make_shared<EstadoLeitura>(), {}};
    try {
        nova.leitor = std::thread(ler_continuamente, std::move(*copia), nova.estado);
    } catch (const std::system_error& falha) {
        return erro(std::string("A tarefa de abrir a porta falhou: ") + falha.what());
    }
    std::optional<PortaAberta> deslocada;
    bool recusada = false;
    {
        std::lock_guard trava(trava_);
        if (encerrado_) {
            // The program is ending: nobody may keep a device open past the readers' stop.
            deslocada = std::move(nova);
            recusada = true;
        } else if (auto item = portas_.find(nome); item != portas_.end()) {
            // A concurrent open of the same name registered first: the later one wins.
            deslocada = std::exchange(item->second, std::move(nova));
        } else {
            portas_.emplace(nome, std::move(nova));
        }
    }
    if (deslocada) liberar(std::move(*deslocada));
    if (recusada) return erro(PORTA_FECHADA);
    return sucesso();
}

Resultado<std::vector<std::uint8_t>> RegistroPortas::ler(const std::string& nome) {
    std::optional<PortaAberta> terminada;
    {
        std::lock_guard trava(trava_);
        auto item = portas_.find(nome);
        if (item == portas_.end()) return erro(PORTA_FECHADA);
        auto& estado = *item->second.estado;
        if (!parada(estado)) {
            std::lock_guard trava_recebidos(estado.trava_recebidos);
            return std::exchange(estado.recebidos, {});
        }
        terminada = std::move(item->second);
        portas_.erase(item);
    }
    // The reader has already closed its handle and is returning: this join is immediate.
    liberar(std::move(*terminada));
    return erro(PORTA_FECHADA);
}

Status RegistroPortas::escrever(const std::string& nome, const std::vector<std::uint8_t>& dados) {
    std::lock_guard trava(trava_);
    auto item = portas_.find(nome);
    if (item == portas_.end()) return erro(PORTA_FECHADA);
    if (dados.empty()) return sucesso();
    return item->second.escrita->escrever(dados.data(), dados.size(), TEMPO_LIMITE);
}

void RegistroPortas::fechar(const std::string& nome) {
    if (auto porta = retirar(nome)) liberar(std::move(*porta));
}

void RegistroPortas::encerrar() { fechar_todas(true); }

void RegistroPortas::fechar_todas(bool para_sempre) {
    std::map<std::string, PortaAberta> todas;
    {
        std::lock_guard trava(trava_);
        encerrado_ = encerrado_ || para_sempre;
        todas.swap(portas_);
    }
    // Every reader is told first, so they all stop within one read time limit, not one after another.
    for (auto& [_, porta] : todas) parar(*porta.estado);
    for (auto& [_, porta] : todas) liberar(std::move(porta));
}

}  // namespace zozoza::serial
