// Serial port listing on Windows: the USB id reader against real-looking instance ids, and the
// listing itself under Wine.
#include <gtest/gtest.h>

#include <algorithm>

#include "apoio.hpp"
// After windows.h, which apoio.hpp brings.
#include <devguid.h>
#include <setupapi.h>
#include "plataforma/porta_serial.hpp"
#include "plataforma/win32/portas_win32.hpp"
#include "serial/enumeracao.hpp"

namespace zozoza::plataforma {
namespace {

// Checks how Windows serial ports are found and described, from parsing an instance id to the JSON
// the page gets. A table of ids goes straight to ler_ids_usb; the other tests first put ports into
// the registry or the device tree, then ask for a listing and look up their own entries in it. The
// fixture's criar makes one device per call and records it in criados_, which TearDown empties out
// of the system. This state is system-wide, so every port must exist before the listing call and
// listings may hold ports from elsewhere.
TEST(IdsUsbWin32, LidosDoIdDeInstancia) {
    struct Caso {
        const char* id;
        std::optional<IdsUsb> ids;
    };
    // Both & and + may separate the two ids, but - may not. A short id is read as a smaller
    // number, so VID_403 gives 0x0403, while the five digits of VID_04031 are refused. The
    // prefixes must be upper case though the hex digits need not be. In the ROOT case a first VID_
    // without digits must not stop the search before the later valid pair.
    const Caso casos[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", IdsUsb{0x0403, 0x6001}},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", IdsUsb{0x0403, 0x6001}},
        {"USB\\VID_1A86&PID_7523\\5&2A7C1A3C&0&2", IdsUsb{0x1A86, 0x7523}},
        {"USB\\VID_067B&PID_2303\\6&1B0E8F4&0&1", IdsUsb{0x067B, 0x2303}},
        {"USB\\VID_10C4&PID_EA60&MI_00\\7&2C3A&0&0000", IdsUsb{0x10C4, 0xEA60}},
        {"USB\\VID_2341&PID_0043\\75735323", IdsUsb{0x2341, 0x0043}},
        {"USB\\VID_ffff&PID_abcd\\x", IdsUsb{0xFFFF, 0xABCD}},
        {"USB\\VID_0403&PID_6001", IdsUsb{0x0403, 0x6001}},
        {"USB\\VID_403&PID_1\\x", IdsUsb{0x0403, 0x0001}},
        // Only the first four digits of a product id count, as the system writes four.
        {"USB\\VID_0403&PID_60011\\x", IdsUsb{0x0403, 0x6001}},
        {"ACPI\\PNP0501\\1", std::nullopt},
        {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1C0C&0&000000000000_00000000",
         std::nullopt},
        {"PCI\\VEN_8086&DEV_A13D&SUBSYS_86941043&REV_31\\3&11583659&0&B3", std::nullopt},
        {"USB\\VID_0403\\x", std::nullopt},
        {"USB\\VID_0403-PID_6001\\x", std::nullopt},
        {"USB\\VID_04031&PID_6001\\x", std::nullopt},
        {"USB\\VID_&PID_6001\\x", std::nullopt},
        {"USB\\VID_0403&PID_\\x", std::nullopt},
        {"USB\\VID_0403&PID_XYZ\\x", std::nullopt},
        {"USB\\vid_0403&pid_6001\\x", std::nullopt},
        {"ROOT\\VID_XX\\USB\\VID_0403&PID_6015", IdsUsb{0x0403, 0x6015}},
        {"", std::nullopt},
    };
    for (const auto& caso : casos) EXPECT_EQ(ler_ids_usb(caso.id), caso.ids) << caso.id;
}

TEST(ListarPortasWin32, PortaSoNoMapaSerialcommEntraSemTipo) {
    const std::wstring chave = L"\"HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM\" /v \\Device\\ZozozaTeste";
    ASSERT_TRUE(teste::reg(L"add " + chave + L" /t REG_SZ /d COM42 /f"));
    auto portas = listar_portas_win32();
    // Deleted before any assertion on the result, since a failing ASSERT leaves the test at once
    // and COM42 would stay in the registry for later listings.
    teste::reg(L"delete " + chave + L" /f");
    ASSERT_TRUE(portas) << portas.erro();
    auto com42 =
        std::find_if(portas->begin(), portas->end(), [](const auto& p) { return p.nome == "COM42"; });
    ASSERT_NE(com42, portas->end());
    EXPECT_FALSE(com42->usb);
    EXPECT_FALSE(com42->descricao);
    EXPECT_EQ(std::count_if(portas->begin(), portas->end(), [](const auto& p) { return p.nome == "COM42"; }),
              1);
    for (const auto& p : *portas) EXPECT_FALSE(p.nome.starts_with("LPT")) << p.nome;
}

// Devices made through SetupAPI in the prefix's device tree, removed again at the end.
class DispositivosDeTeste : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too. The device is removed before its set is destroyed, because
    // dados only has meaning together with that set.
    void TearDown() override {
        for (auto& [conjunto, dados] : criados_) {
            ::SetupDiRemoveDevice(conjunto, &dados);
            ::SetupDiDestroyDeviceInfoList(conjunto);
        }
    }

    // `id` is the device instance id; nothing for `descricao` leaves the friendly name unset.
    void criar(const GUID& guia, const wchar_t* id, const wchar_t* porta, const wchar_t* descricao) {
        HDEVINFO conjunto = ::SetupDiCreateDeviceInfoList(&guia, nullptr);
        ASSERT_NE(conjunto, INVALID_HANDLE_VALUE);
        SP_DEVINFO_DATA dados{};
        // SetupAPI checks this size and rejects the structure if it is not filled in first.
        dados.cbSize = sizeof dados;
        // With flags 0 the id is taken as the full instance id; DICD_GENERATE_ID would have the
        // system make one up, and the VID and PID under test would be lost.
        ASSERT_TRUE(::SetupDiCreateDeviceInfoW(conjunto, id, &guia, nullptr, nullptr, 0, &dados))
            << ::GetLastError();
        ASSERT_TRUE(::SetupDiRegisterDeviceInfo(conjunto, &dados, 0, nullptr, nullptr, nullptr));
        // Recorded right after registration, so a failure in a later step still has the device
        // removed.
        criados_.emplace_back(conjunto, dados);
        // The size is in bytes and includes the terminator: the 23 characters of "USB Serial Port
        // (COM35)" give (23 + 1) * 2 = 48.
        if (descricao)
            ASSERT_TRUE(::SetupDiSetDeviceRegistryPropertyW(
                conjunto, &dados, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(descricao),
                static_cast<DWORD>((wcslen(descricao) + 1) * sizeof(wchar_t))));
        // An array, not a pointer, so that sizeof gives the whole text with its terminator: 5 * 2
        // = 10 bytes.
        const wchar_t fabricante[] = L"FTDI";
        ::SetupDiSetDeviceRegistryPropertyW(conjunto, &dados, SPDRP_MFG,
                                            reinterpret_cast<const BYTE*>(fabricante), sizeof fabricante);
        // DIREG_DEV selects the device's own hardware key, where PortName belongs, not the
        // driver's key. Failure is INVALID_HANDLE_VALUE, not null.
        HKEY chave =
            ::SetupDiCreateDevRegKeyW(conjunto, &dados, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        ASSERT_NE(chave, INVALID_HANDLE_VALUE);
        ::RegSetValueExW(chave, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(porta),
                         static_cast<DWORD>((wcslen(porta) + 1) * sizeof(wchar_t)));
        ::RegCloseKey(chave);
    }

    std::vector<std::pair<HDEVINFO, SP_DEVINFO_DATA>> criados_;
};

TEST_F(DispositivosDeTeste, PortasModemsIdsUsbENomesComoOSistemaOsDa) {
    // Made first on purpose, so that finding it last below proves the order comes from the class.
    criar(GUID_DEVCLASS_MODEM, L"USB\\VID_1199&PID_9071\\MODEM1", L"COM31", L"Sierra Wireless Modem");
    criar(GUID_DEVCLASS_PORTS, L"USB\\VID_0403&PID_6001\\A50285BI", L"COM35", L"USB Serial Port (COM35)");
    criar(GUID_DEVCLASS_PORTS, L"FTDIBUS\\VID_0403+PID_6015+DA01\\0000", L"COM36", nullptr);
    criar(GUID_DEVCLASS_PORTS, L"ACPI\\PNP0501\\7", L"COM37", L"Communications Port (COM37)");
    // The Ports class holds printer ports as well, so the class alone cannot keep this one out of
    // the listing.
    criar(GUID_DEVCLASS_PORTS, L"ACPI\\PNP0401\\7", L"LPT7", L"Printer Port (LPT7)");

    auto portas = listar_portas_win32();
    ASSERT_TRUE(portas) << portas.erro();
    std::vector<const PortaWin32*> nossas;
    // The comparison is by text, so "COM310" also falls between "COM31" and "COM37"; the length
    // check drops it. The pointers stay valid as long as portas is not changed.
    for (const auto& p : *portas)
        if (p.nome >= "COM31" && p.nome <= "COM37" && p.nome.size() == 5) nossas.push_back(&p);
    // Five devices were made and LPT7 must be missing.
    ASSERT_EQ(nossas.size(), 4u);
    // Ports before Modem, whatever the order of their making.
    EXPECT_EQ(nossas.back()->nome, "COM31");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(nossas.back()->usb, (IdsUsb{0x1199, 0x9071}));
    auto achar = [&](const char* nome) {
        auto it = std::find_if(nossas.begin(), nossas.end(), [&](auto* p) { return p->nome == nome; });
        return it == nossas.end() ? nullptr : *it;
    };
    ASSERT_TRUE(achar("COM35") && achar("COM36") && achar("COM37"));
    EXPECT_EQ(achar("COM35")->usb, (IdsUsb{0x0403, 0x6001}));
    EXPECT_EQ(achar("COM35")->descricao, "USB Serial Port (COM35)");
    EXPECT_EQ(achar("COM35")->fabricante, "FTDI");
    EXPECT_EQ(achar("COM36")->usb, (IdsUsb{0x0403, 0x6015}));
    EXPECT_FALSE(achar("COM36")->descricao) << "no friendly name";
    EXPECT_FALSE(achar("COM37")->usb) << "a built-in port";
    for (const auto& p : *portas) EXPECT_FALSE(p.nome.starts_with("LPT")) << p.nome;
}

// What the serial bridge receives: the same devices as InfoPorta, and only the USB one in its listing.
TEST_F(DispositivosDeTeste, ListagemDoBackendSerialComoAPaginaAVe) {
    criar(GUID_DEVCLASS_PORTS, L"USB\\VID_0403&PID_6001\\B0001", L"COM38", L"USB Serial Port (COM38)");
    criar(GUID_DEVCLASS_PORTS, L"ACPI\\PNP0501\\8", L"COM39", L"Communications Port (COM39)");

    auto portas = criar_dispositivos_serial()->listar();
    ASSERT_TRUE(portas) << portas.erro();
    auto achar = [&](const char* nome) {
        auto it = std::find_if(portas->begin(), portas->end(), [&](const auto& p) { return p.nome == nome; });
        return it == portas->end() ? nullptr : &*it;
    };
    const InfoPorta* usb = achar("COM38");
    const InfoPorta* embutida = achar("COM39");
    ASSERT_TRUE(usb && embutida);
    EXPECT_EQ(usb->tipo, TipoPorta::usb);
    EXPECT_EQ(usb->id_fabricante, 0x0403);
    EXPECT_EQ(usb->id_produto, 0x6001);
    EXPECT_EQ(usb->produto, "USB Serial Port (COM38)");
    EXPECT_EQ(usb->fabricante, "FTDI");
    EXPECT_EQ(embutida->tipo, TipoPorta::desconhecido);
    EXPECT_FALSE(embutida->id_fabricante || embutida->id_produto);
    EXPECT_EQ(embutida->produto, "Communications Port (COM39)");

    const auto json = serial::para_json(serial::portas_usb(*portas)).dump();
    // The ids are decimal in JSON: 0x0403 is 1027 and 0x6001 is 24577. The j delimiter is needed
    // because the text contains )" after COM38, which would end a plain raw string. Matching the
    // whole object fixes the key order and shows that the manufacturer is not sent.
    const std::string esperado =
        R"j({"nome":"COM38","usbVendorId":1027,"usbProductId":24577,"produto":"USB Serial Port (COM38)"})j";
    EXPECT_NE(json.find(esperado), std::string::npos) << json;
    EXPECT_EQ(json.find("COM39"), std::string::npos) << json;
}

}  // namespace
}  // namespace zozoza::plataforma
