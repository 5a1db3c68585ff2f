// The port listing: sysfs read over a copy of real adapters' layout, the USB filter and the JSON form.
#include <gtest/gtest.h>

#include "plataforma/posix/enumeracao_sysfs.hpp"
#include "serial/enumeracao.hpp"

namespace zozoza {
namespace {

using plataforma::InfoPorta;
using plataforma::TipoPorta;

// FTDI 0403:6001 with a product name, CH340 1a86:7523 without one, a CDC-ACM board, the built-in
// 8250 port, a PCI card, Bluetooth RFCOMM and a virtual console.
const std::filesystem::path FIXTURE = ZOZOZA_FIXTURE_SYSFS;

std::string descrever(const InfoPorta& p) {
    auto id = [](const std::optional<std::uint16_t>& v) { return v ? std::to_string(*v) : "-"; };
    return p.nome + " " + std::to_string(static_cast<int>(p.tipo)) + " " + id(p.id_fabricante) + ":" +
           id(p.id_produto) + " " + p.produto.value_or("-") + " | " + p.fabricante.value_or("-") + " | " +
           p.numero_serie.value_or("-");
}

TEST(EnumeracaoSysfs, LeAsPortasComDispositivoNaOrdemDoUdev) {
    auto portas = plataforma::listar_portas_sysfs(FIXTURE);
    ASSERT_TRUE(portas.ok()) << portas.erro();
    std::vector<std::string> vistas;
    for (const auto& p : *portas) vistas.push_back(descrever(p));
    // By device path: USB ports 1-1, 1-2, 1-3, then the PCI card, then the platform port.
    EXPECT_EQ(vistas, (std::vector<std::string>{
                          "/dev/ttyUSB1 0 6790:29987 - | - | -",
                          "/dev/ttyACM0 0 9025:67 Arduino Uno | Arduino (www.arduino.cc) | -",
                          "/dev/ttyUSB0 0 1027:24577 FT232R USB UART | FTDI | A50285BI",
                          "/dev/ttyS4 1 -:- - | - | -",
                          "/dev/ttyS0 3 -:- - | - | -",
                      }));
}

TEST(EnumeracaoSysfs, RaizIlegivelEErroDoSistema) {
    auto portas = plataforma::listar_portas_sysfs(FIXTURE / "nao-existe");
    ASSERT_FALSE(portas.ok());
    EXPECT_EQ(portas.erro(), "No such file or directory (os error 2)");
}

TEST(PortaInfo, SoUsbNaOrdemDadaComIdsDecimaisEProdutoNuloQuandoAusente) {
    auto usb = [](std::string nome, std::uint16_t v, std::uint16_t p, std::optional<std::string> produto) {
        InfoPorta i;
        i.nome = std::move(nome);
        i.tipo = TipoPorta::usb;
        i.id_fabricante = v;
        i.id_produto = p;
        i.produto = std::move(produto);
        i.fabricante = "Fabricante";
        i.numero_serie = "123";
        return i;
    };
    auto outra = [](std::string nome, TipoPorta tipo) {
        InfoPorta i;
        i.nome = std::move(nome);
        i.tipo = tipo;
        i.produto = "Porta";
        return i;
    };
    struct Caso {
        std::vector<InfoPorta> portas;
        std::string json;
    };
    const Caso casos[] = {
        {{}, "[]"},
        {{outra("/dev/ttyS0", TipoPorta::pci), outra("/dev/rfcomm0", TipoPorta::bluetooth),
          outra("/dev/ttyX", TipoPorta::desconhecido)},
         "[]"},
        {{usb("/dev/ttyUSB0", 0x0403, 0x6001, "FT232R USB UART")},
         R"([{"nome":"/dev/ttyUSB0","usbVendorId":1027,"usbProductId":24577,"produto":"FT232R USB UART"}])"},
        {{usb("COM5", 0x1a86, 0x7523, std::nullopt), outra("COM1", TipoPorta::desconhecido),
          usb("COM3", 0xffff, 0, "Dup"), usb("COM3", 0xffff, 0, "Dup")},
         R"([{"nome":"COM5","usbVendorId":6790,"usbProductId":29987,"produto":null},)"
         R"({"nome":"COM3","usbVendorId":65535,"usbProductId":0,"produto":"Dup"},)"
         R"({"nome":"COM3","usbVendorId":65535,"usbProductId":0,"produto":"Dup"}])"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(serial::para_json(serial::portas_usb(c.portas)).dump(), c.json);
    }
    // An absent id is null, never 0 and never left out.
    EXPECT_EQ(serial::para_json(serial::PortaInfo{"x", std::nullopt, 7, std::nullopt}).dump(),
              R"({"nome":"x","usbVendorId":null,"usbProductId":7,"produto":null})");
}

}  // namespace
}  // namespace zozoza
