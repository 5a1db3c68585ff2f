// The port registry: open ports by the exact name the page gave, each with its reader thread, a bounded
// receive buffer and its own write lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/resultado.hpp"
#include "base/travas.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza::serial {

inline constexpr std::size_t LIMITE_RECEPCAO = 4096;
inline constexpr std::size_t TAMANHO_BLOCO = 256;
inline constexpr std::chrono::milliseconds TEMPO_LIMITE{50};  // of every read
// Added to a write's time on the line: what a device or a driver may add of its own.
inline constexpr std::chrono::milliseconds MARGEM_ESCRITA{1000};
inline constexpr const char* PORTA_FECHADA = "Porta fechada.";
inline constexpr const char* NOME_COM_NULO = "Nome de porta inválido: contém um caractere nulo.";

// What the registry entry and the reader thread share.
struct EstadoLeitura {
    // Guards `recebidos`. Never taken together with `trava_parada`.
    Trava trava_recebidos;
    std::vector<std::uint8_t> recebidos GUARDADO_POR(trava_recebidos);  // at most LIMITE_RECEPCAO, oldest dropped
    // Guards `parada`. Never taken together with `trava_recebidos`.
    Trava trava_parada;
    bool parada GUARDADO_POR(trava_parada) = false;  // set to stop the reader, or by the reader when the device failed
};

// One open port, shared: by the registry, and by each write in progress, so that finding the port is
// all a writer does under the registry lock. Whoever takes it out of the registry releases it
// (liberar); the last reference closes what is left.
struct PortaAberta {
    PortaAberta(std::unique_ptr<plataforma::PortaSerial> escrita, std::uint32_t velocidade,
                int bits_por_byte = 10);
    ~PortaAberta();
    PortaAberta(const PortaAberta&) = delete;
    PortaAberta& operator=(const PortaAberta&) = delete;

    const std::chrono::nanoseconds por_byte;
    const std::shared_ptr<EstadoLeitura> estado = std::make_shared<EstadoLeitura>();
    std::thread leitor;  // joined at the release, so the device is free afterwards
    // Requested once the port has left the registry: a write in progress ends within a step.
    std::stop_source fechamento;
    // Guards `escrita`: one write at a time on this port. Never taken under the registry lock, nor the
    // registry lock under it; the reader never takes it.
    Trava trava_escrita;
    std::unique_ptr<plataforma::PortaSerial> escrita GUARDADO_POR(trava_escrita);  // null once released
};

// Thread rules: ler runs on the event-loop thread and never waits for a device or a write; abrir,
// escrever and fechar run on workers, any number at once, writes to different ports at the same time.
// Reader threads never take the registry lock.
class RegistroPortas {
public:
    explicit RegistroPortas(plataforma::DispositivosSerial& dispositivos);
    ~RegistroPortas();
    RegistroPortas(const RegistroPortas&) = delete;
    RegistroPortas& operator=(const RegistroPortas&) = delete;

    // Closes an entry of the same name (and waits until its device is free), then opens and registers.
    // A name with a NUL in it is refused (NOME_COM_NULO) before anything is touched.
    Status abrir(const std::string& nome, std::uint32_t velocidade,
                 const plataforma::Enquadramento& enquadramento = {});
    // What arrived since the last call; PORTA_FECHADA when not open or when the reader has ended (the
    // entry is then forgotten, and a write still going on it stopped).
    Resultado<std::vector<std::uint8_t>> ler(const std::string& nome);
    // Writes all of `dados` under the port's own write lock, within their time on the line at the
    // port's speed plus MARGEM_ESCRITA; PORTA_FECHADA when the port is closed before or during it.
    Status escrever(const std::string& nome, const std::vector<std::uint8_t>& dados);
    // Sets and reads the port's modem lines under its write lock (after a write in progress, as a
    // second write would wait); PORTA_FECHADA when not open, the system's text when the device cannot.
    Resultado<plataforma::SinaisEntrada> sinais(const std::string& nome,
                                                const plataforma::SinaisSaida& pedido);
    // Stops a write in progress, and returns once the device is free; nothing to do when not open.
    void fechar(const std::string& nome);
    // Closes every port and waits for every reader; later opens fail. For the program's exit.
    void encerrar();
    // Closes every port and waits for every reader; later opens work (before an install at exit that a
    // later start may still call off), unless `para_sempre`.
    void fechar_todas(bool para_sempre = false);

private:
    std::shared_ptr<PortaAberta> achar(const std::string& nome);
    std::shared_ptr<PortaAberta> retirar(const std::string& nome);

    plataforma::DispositivosSerial& dispositivos_;
    // Guards `portas_` and `encerrado_`; held only to find, add or remove an entry, with no other lock
    // taken while it is held (and no entry released: that waits for its reader).
    Trava trava_;
    std::map<std::string, std::shared_ptr<PortaAberta>> portas_ GUARDADO_POR(trava_);
    bool encerrado_ GUARDADO_POR(trava_) = false;
};

}  // namespace zozoza::serial
