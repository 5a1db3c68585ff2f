// The port registry: open ports by the exact name the page gave, each with its reader thread and a
// bounded receive buffer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/resultado.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza::serial {

inline constexpr std::size_t LIMITE_RECEPCAO = 4096;
inline constexpr std::size_t TAMANHO_BLOCO = 256;
inline constexpr std::chrono::milliseconds TEMPO_LIMITE{50};  // of every read and write
inline constexpr const char* PORTA_FECHADA = "Porta fechada.";

// What the registry entry and the reader thread share.
struct EstadoLeitura {
    // Guards `recebidos`. Taken after the registry lock, never together with `trava_parada`.
    std::mutex trava_recebidos;
    std::vector<std::uint8_t> recebidos;  // at most LIMITE_RECEPCAO, oldest dropped
    // Guards `parada`. Taken after the registry lock, never together with `trava_recebidos`.
    std::mutex trava_parada;
    bool parada = false;  // set to stop the reader, or by the reader when the device failed
};

struct PortaAberta {
    std::unique_ptr<plataforma::PortaSerial> escrita;
    std::shared_ptr<EstadoLeitura> estado;
    std::thread leitor;  // joined when the entry is released, so the device is free afterwards
};

// Thread rules: ler runs on the event-loop thread and never waits for a device; abrir, escrever and
// fechar run on workers, any number at once. Reader threads never take the registry lock.
class RegistroPortas {
public:
    explicit RegistroPortas(plataforma::DispositivosSerial& dispositivos);
    ~RegistroPortas();
    RegistroPortas(const RegistroPortas&) = delete;
    RegistroPortas& operator=(const RegistroPortas&) = delete;

    // Closes an entry of the same name (and waits until its device is free), then opens and registers.
    Status abrir(const std::string& nome, std::uint32_t velocidade);
    // What arrived since the last call; PORTA_FECHADA when not open or when the reader has ended (the
    // entry is then forgotten).
    Resultado<std::vector<std::uint8_t>> ler(const std::string& nome);
    // Writes all of `dados` under the registry lock, so writes to every port go one at a time.
    Status escrever(const std::string& nome, const std::vector<std::uint8_t>& dados);
    // Returns once the device is free; nothing to do when `nome` is not open.
    void fechar(const std::string& nome);
    // Closes every port and waits for every reader; later opens fail. For the program's exit.
    void encerrar();
    // Closes every port and waits for every reader; later opens work (before an install at exit that a
    // later start may still call off), unless `para_sempre`.
    void fechar_todas(bool para_sempre = false);

private:
    std::optional<PortaAberta> retirar(const std::string& nome);

    plataforma::DispositivosSerial& dispositivos_;
    // Guards `portas_` and `encerrado_`; taken before any entry's own locks.
    std::mutex trava_;
    std::map<std::string, PortaAberta> portas_;
    bool encerrado_ = false;
};

}  // namespace zozoza::serial
