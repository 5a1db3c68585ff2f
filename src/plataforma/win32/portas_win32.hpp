// The computer's serial ports as Windows lists them: SetupAPI's Ports and Modem classes, then the ports
// only the SERIALCOMM map knows. The serial bridge turns these into its own port records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

struct IdsUsb {
    std::uint16_t fornecedor = 0;
    std::uint16_t produto = 0;
    bool operator==(const IdsUsb&) const = default;
};

struct PortaWin32 {
    std::string nome;                       // "COM5": the name CreateFileW opens as \\.\COM5
    std::optional<IdsUsb> usb;              // nothing: not a USB device, or of unknown kind
    std::optional<std::string> descricao;   // the device's friendly name
    std::optional<std::string> fabricante;  // the device's manufacturer
};

// The USB ids in a device instance id: "VID_" and hexadecimal digits, then "&" or "+", "PID_" and
// hexadecimal digits ("USB\VID_0403&PID_6001\A50285BI", "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000").
std::optional<IdsUsb> ler_ids_usb(std::string_view id_instancia);

// Present devices in SetupAPI's order, Ports before Modem, LPT ports left out. Fails with the system's
// text only when the listing itself cannot be made; a device's missing detail is no error.
Resultado<std::vector<PortaWin32>> listar_portas_win32();

}  // namespace zozoza::plataforma
