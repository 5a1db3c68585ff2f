// The listing of USB serial ports the page sees: the filter and the mapping to `PortaInfo`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plataforma/porta_serial.hpp"

namespace zozoza::serial {

struct PortaInfo {
    std::string nome;
    std::optional<std::uint16_t> usbVendorId;
    std::optional<std::uint16_t> usbProductId;
    std::optional<std::string> produto;
};

// The USB ports of `portas`, in their order; the other kinds are dropped.
std::vector<PortaInfo> portas_usb(const std::vector<plataforma::InfoPorta>& portas);

// {"nome":…,"usbVendorId":…,"usbProductId":…,"produto":…}: every member, absent values as null.
nlohmann::ordered_json para_json(const PortaInfo& porta);
nlohmann::ordered_json para_json(const std::vector<PortaInfo>& portas);

}  // namespace zozoza::serial
