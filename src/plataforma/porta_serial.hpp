// The serial-port library: open a port by name, a second handle for the reader, timed reads, writes,
// and the list of ports the system knows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// One open handle to a port, set to 8N1, no flow control, modem lines left as the system has them.
// Destroying it closes the handle; the device is free once every handle to it is destroyed. A handle is
// used by one thread at a time (the registry gives the write handle to writers under its lock and the
// duplicate to the reader thread only).
// Failures are the system's texts, "Input/output error (os error 5)", passed to the page unchanged.
struct PortaSerial {
    virtual ~PortaSerial() = default;

    // A second handle to the same open device with the same settings, for another thread.
    virtual Resultado<std::unique_ptr<PortaSerial>> duplicar() = 0;

    // Waits up to `limite` for input and reads what is there (at most `tamanho` bytes), returning as
    // soon as one byte is available: the count read, 0 when the time ran out. A hang-up, an end of file
    // (an unplugged adapter) or any other failure is an error: the port will give nothing more.
    virtual Resultado<std::size_t> ler(std::uint8_t* destino, std::size_t tamanho,
                                       std::chrono::milliseconds limite) = 0;

    // Writes every byte, repeating partial writes; fails when the device takes nothing for `limite`
    // or reports an error (bytes before the failure may have been sent).
    virtual Status escrever(const std::uint8_t* dados, std::size_t tamanho,
                            std::chrono::milliseconds limite) = 0;
};

enum class TipoPorta { usb, pci, bluetooth, desconhecido };

// A port as the system lists it; the USB members are present only for USB ports, each text only when
// the system reports it.
struct InfoPorta {
    std::string nome;  // what abrir accepts: "/dev/ttyUSB0", "COM5"
    TipoPorta tipo = TipoPorta::desconhecido;
    std::optional<std::uint16_t> id_fabricante;  // USB vendor id
    std::optional<std::uint16_t> id_produto;     // USB product id
    std::optional<std::string> produto;          // descriptive name
    std::optional<std::string> fabricante;
    std::optional<std::string> numero_serie;
};

// The platform's serial devices. Both calls block (device opens, file-system reads): run them on a
// worker, never on the event-loop thread. Safe to call from several threads at once.
struct DispositivosSerial {
    virtual ~DispositivosSerial() = default;
    // Opens `nome` exactly as given, exclusively (a second open fails until every handle is closed),
    // at `velocidade` baud without checking it; the system refuses rates it cannot set.
    virtual Resultado<std::unique_ptr<PortaSerial>> abrir(const std::string& nome,
                                                          std::uint32_t velocidade) = 0;
    // The ports present now, in the system's order.
    virtual Resultado<std::vector<InfoPorta>> listar() = 0;
};

std::unique_ptr<DispositivosSerial> criar_dispositivos_serial();

}  // namespace zozoza::plataforma
