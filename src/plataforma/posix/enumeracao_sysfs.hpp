// The serial ports Linux knows, read from sysfs.
#pragma once

#include <filesystem>
#include <vector>

#include "base/resultado.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza::plataforma {

// Every tty under `raiz`/class/tty that has a device behind it, in udev's order (by device path), with
// the USB device's ids and texts for USB ones. `raiz` is "/sys", or a copy of its layout in tests.
Resultado<std::vector<InfoPorta>> listar_portas_sysfs(const std::filesystem::path& raiz);

}  // namespace zozoza::plataforma
