// The serial-port library: open a port by name, a second handle for the reader, timed reads, writes,
// and the list of ports the system knows.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// A write waits for the device in steps of this length, looking at its stop request between them.
inline constexpr std::chrono::milliseconds PASSO_ESCRITA{50};

// The answer when the open names the program's own terminal (/dev/tty, the controlling terminal).
inline constexpr const char* TERMINAL_RECUSADO = "O terminal do programa não é uma porta serial.";

// How long one write may go on, and what ends it early.
struct PrazoEscrita {
    std::chrono::nanoseconds por_byte{0};    // one byte's time on the line; see tempo_por_byte
    std::chrono::milliseconds margem{1000};  // added once: the device's and the system's own delays
    std::stop_token parar;                   // a request ends the write within one PASSO_ESCRITA
};

enum class Paridade { nenhuma, par, impar };
enum class ControleFluxo { nenhum, rtscts };

// How each byte goes on the line. The default is 8N1 without flow control.
struct Enquadramento {
    int bits_dados = 8;  // 5 to 8
    Paridade paridade = Paridade::nenhuma;
    int bits_parada = 1;  // 1 or 2 (with 5 data bits, 2 is one and a half, as a UART does it)
    ControleFluxo controle_fluxo = ControleFluxo::nenhum;
};

// Bits on the line for each byte: the start bit, the data, the parity bit if any, the stop bits.
inline int bits_por_byte(const Enquadramento& e) {
    return 1 + e.bits_dados + (e.paridade == Paridade::nenhuma ? 0 : 1) + e.bits_parada;
}

// One byte's time on the line; a speed of 0 sends nothing, so the margin alone counts.
inline std::chrono::nanoseconds tempo_por_byte(std::uint32_t velocidade, int bits = 10) {
    if (velocidade == 0) return std::chrono::nanoseconds{0};
    return std::chrono::nanoseconds{(bits * 1'000'000'000LL + velocidade - 1) / velocidade};
}

// The output lines to change (each left as it is when absent) and the input lines as the device reports
// them, for the modem-line command.
struct SinaisSaida {
    std::optional<bool> dtr;
    std::optional<bool> rts;
    std::optional<bool> quebra;  // the break condition: the line held at space
};
struct SinaisEntrada {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
};

// The whole time a write of `bytes` may take (those it sends and those the system still holds from
// earlier writes): their time on the line plus the margin, saturated at a year rather than overflowing.
inline std::chrono::nanoseconds duracao(const PrazoEscrita& prazo, std::size_t bytes) {
    using namespace std::chrono;
    constexpr nanoseconds ANO = hours(24 * 365);
    const auto por_byte = prazo.por_byte.count();
    if (por_byte > 0 && bytes > static_cast<std::size_t>(ANO.count() / por_byte)) return ANO;
    const nanoseconds linha{static_cast<nanoseconds::rep>(bytes) * por_byte};
    return std::min(ANO, linha + prazo.margem);
}

// One open handle to a port, framed as asked at the open, modem lines left as the system has them until
// sinais changes them.
// Destroying it closes the handle; the device is free once every handle to it is destroyed, and the last
// one puts back the settings the port had before the open. A handle is used by one thread at a time
// (the registry gives the write handle to one writer at a time and the duplicate to the reader only).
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

    // Writes every byte, repeating partial writes. Fails with the system's timeout text when the bytes
    // have not all gone within duracao(prazo, ...) of the start, with the system's "cancelled" text
    // soon after a stop request (what the cut write left in the system's queue is dropped), or with the
    // device's error. Bytes before a failure may have been sent.
    virtual Status escrever(const std::uint8_t* dados, std::size_t tamanho, const PrazoEscrita& prazo) = 0;

    // Sets the output lines asked for (DTR and RTS first, then the break), then reads the input lines.
    // A device without modem lines (a pseudo-terminal) fails with the system's text; what was set
    // before the failing call stays set.
    virtual Resultado<SinaisEntrada> sinais(const SinaisSaida& pedido) = 0;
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
    // at `velocidade` baud without checking it, framed as `enquadramento` says (its values within their
    // ranges: the caller checks them); the system refuses what it cannot set. A name with a NUL in it is
    // refused as invalid, the program's own terminal with TERMINAL_RECUSADO.
    virtual Resultado<std::unique_ptr<PortaSerial>> abrir(const std::string& nome, std::uint32_t velocidade,
                                                          const Enquadramento& enquadramento) = 0;
    // 8N1 without flow control.
    Resultado<std::unique_ptr<PortaSerial>> abrir(const std::string& nome, std::uint32_t velocidade) {
        return abrir(nome, velocidade, Enquadramento{});
    }
    // The ports present now, in the system's order.
    virtual Resultado<std::vector<InfoPorta>> listar() = 0;
};

std::unique_ptr<DispositivosSerial> criar_dispositivos_serial();

}  // namespace zozoza::plataforma
