// Listing serial ports with SetupAPI, and reading USB ids from a device instance id.
// windows.h first, then initguid.h, so that devguid.h defines the class GUIDs in this file.
#include <windows.h>

#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/win32/portas_win32.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {
namespace {

// 1 to 4 hexadecimal digits at `pos`: the id and where the digits end.
std::optional<std::pair<std::uint16_t, std::size_t>> ler_hex(std::string_view texto, std::size_t pos) {
    // At most four digits are read, so the value stays within 0xFFFF and the cast loses nothing.
    // "0403&" gives 0, 4, 0x40, 0x403 and ends four places after `pos`.
    unsigned valor = 0;
    std::size_t fim = pos;
    while (fim < texto.size() && fim - pos < 4 && std::isxdigit(static_cast<unsigned char>(texto[fim]))) {
        const char c = texto[fim];
        // `| 0x20` folds upper case to lower: 'B' (0x42) becomes 'b' (0x62), which gives 1 + 10 =
        // 11.
        valor = valor * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        ++fim;
    }
    if (fim == pos) return std::nullopt;
    return std::pair{static_cast<std::uint16_t>(valor), fim};
}

// Owns the device list for one class. Devices read from it are valid only while it lives, so it
// must outlast the enumeration loop.
struct Conjunto {
    HDEVINFO h = INVALID_HANDLE_VALUE;
    ~Conjunto() {
        if (h != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(h);
    }
};

// A device's text property; nothing when it has none.
std::optional<std::string> propriedade(HDEVINFO conjunto, SP_DEVINFO_DATA& dispositivo, DWORD qual) {
    wchar_t texto[512]{};
    DWORD tipo = 0;
    // The size passed is one wchar_t short of the zeroed buffer, so the text stays terminated even
    // if the stored data is not. Text that does not fit makes the call fail and counts as absent.
    if (!::SetupDiGetDeviceRegistryPropertyW(conjunto, &dispositivo, qual, &tipo,
                                             reinterpret_cast<BYTE*>(texto), sizeof texto - sizeof(wchar_t),
                                             nullptr) ||
        tipo != REG_SZ) {
        return std::nullopt;
    }
    return win32::utf8(texto);
}

// REG_SZ data of `nome` in `chave`; nothing when it is missing or of another type.
std::optional<std::wstring> texto_registro(HKEY chave, const wchar_t* nome) {
    wchar_t texto[256]{};
    DWORD tamanho = sizeof texto - sizeof(wchar_t);
    if (::RegGetValueW(chave, nullptr, nome, RRF_RT_REG_SZ, nullptr, texto, &tamanho) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(texto);
}

std::optional<PortaWin32> ler_dispositivo(HDEVINFO conjunto, SP_DEVINFO_DATA& dispositivo) {
    win32::Chave chave;
    // DIREG_DEV opens the device's hardware key, where PortName is kept. Failure comes back as
    // INVALID_HANDLE_VALUE, not null, so it is tested before `chave` takes ownership.
    HKEY bruta = ::SetupDiOpenDevRegKey(conjunto, &dispositivo, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (bruta == INVALID_HANDLE_VALUE) return std::nullopt;
    *chave.receber() = bruta;
    auto nome = texto_registro(chave.get(), L"PortName");
    // The Ports class also holds parallel ports, which carry a PortName too. Without a name there
    // is nothing to open, so the device is skipped; the details read below are optional.
    if (!nome || nome->empty() || nome->starts_with(L"LPT")) return std::nullopt;
    PortaWin32 porta;
    porta.nome = win32::utf8(*nome);
    wchar_t id[MAX_DEVICE_ID_LEN + 1]{};
    if (::SetupDiGetDeviceInstanceIdW(conjunto, &dispositivo, id, MAX_DEVICE_ID_LEN, nullptr))
        porta.usb = ler_ids_usb(win32::utf8(id));
    porta.descricao = propriedade(conjunto, dispositivo, SPDRP_FRIENDLYNAME);
    porta.fabricante = propriedade(conjunto, dispositivo, SPDRP_MFG);
    return porta;
}

// The classes by their fixed GUIDs: a lookup by name would miss one whose class key is not installed.
Status listar_classe(const GUID& classe, std::vector<PortaWin32>& portas) {
    Conjunto conjunto{::SetupDiGetClassDevsW(&classe, nullptr, nullptr, DIGCF_PRESENT)};
    if (conjunto.h == INVALID_HANDLE_VALUE)
        return erro(texto_erro_sistema(static_cast<int>(::GetLastError())));
    SP_DEVINFO_DATA dispositivo{};
    // SetupAPI checks cbSize to know the structure's version, and the enumeration fails if it is
    // not set first.
    dispositivo.cbSize = sizeof dispositivo;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(conjunto.h, i, &dispositivo); ++i)
        if (auto porta = ler_dispositivo(conjunto.h, dispositivo)) portas.push_back(std::move(*porta));
    return sucesso();
}

// Ports the device map knows but SetupAPI does not list (some virtual and legacy drivers).
void acrescentar_serialcomm(std::vector<PortaWin32>& portas) {
    win32::Chave chave;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        chave.receber()) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        // Both sizes go in as capacities and come back as lengths, so they are set anew for each
        // value; otherwise a short value would shrink the room for the next. The name's size
        // counts characters, the data's counts bytes.
        wchar_t nome_valor[256];
        DWORD tamanho_nome = 256;
        wchar_t dados[256]{};
        DWORD tipo = 0;
        DWORD tamanho = sizeof dados - sizeof(wchar_t);
        const LSTATUS r = ::RegEnumValueW(chave.get(), i, nome_valor, &tamanho_nome, nullptr, &tipo,
                                          reinterpret_cast<BYTE*>(dados), &tamanho);
        if (r == ERROR_NO_MORE_ITEMS) return;
        if (r != ERROR_SUCCESS || tipo != REG_SZ || dados[0] == L'\0') continue;
        const std::string nome = win32::utf8(dados);
        // The search covers ports from both classes and those already added here, so a name that
        // appears twice in the map is listed once. These entries carry a name only, with no USB
        // ids or texts.
        if (std::none_of(portas.begin(), portas.end(), [&](const PortaWin32& p) { return p.nome == nome; }))
            portas.push_back(PortaWin32{nome, std::nullopt, std::nullopt, std::nullopt});
    }
}

}  // namespace

std::optional<IdsUsb> ler_ids_usb(std::string_view id) {
    // A "VID_" without a full match after it does not end the search; the next one is tried. In
    // "USB\VID_0403&PID_6001" it is found at 4, the digits end at 12 on '&', and the product
    // digits start at 12 + 5 = 17.
    for (auto pos = id.find("VID_"); pos != std::string_view::npos; pos = id.find("VID_", pos + 1)) {
        auto fornecedor = ler_hex(id, pos + 4);
        if (!fornecedor) continue;
        const auto depois = fornecedor->second;
        // The bounds test comes first because it protects both the index and the `substr` below,
        // which throws when its start is past the end. A fifth vendor digit also fails here, being
        // no separator.
        if (depois >= id.size() || (id[depois] != '&' && id[depois] != '+')) continue;
        if (id.substr(depois + 1, 4) != "PID_") continue;
        if (auto produto = ler_hex(id, depois + 5)) return IdsUsb{fornecedor->first, produto->first};
    }
    return std::nullopt;
}

Resultado<std::vector<PortaWin32>> listar_portas_win32() {
    std::vector<PortaWin32> portas;
    for (const GUID* classe : {&GUID_DEVCLASS_PORTS, &GUID_DEVCLASS_MODEM})
        if (auto listado = listar_classe(*classe, portas); !listado) return erro(listado.erro());
    // Must come after both classes: it adds only names not yet in `portas`, so the SetupAPI
    // entries with their details win.
    acrescentar_serialcomm(portas);
    return portas;
}

}  // namespace zozoza::plataforma
