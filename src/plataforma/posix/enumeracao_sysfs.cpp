// Serial ports from sysfs: /sys/class/tty/<name> links to the device's node, whose ancestors hold the USB
// device (idVendor, idProduct, product, manufacturer, serial) when there is one.
#include "plataforma/posix/enumeracao_sysfs.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "plataforma/erro_sistema.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute without its line end; nothing when absent or empty.
std::optional<std::string> atributo(const fs::path& arquivo) {
    std::ifstream entrada(arquivo);
    std::string linha;
    if (!entrada || !std::getline(entrada, linha)) return std::nullopt;
    while (!linha.empty() && (linha.back() == '\r' || linha.back() == ' ')) linha.pop_back();
    if (linha.empty()) return std::nullopt;
    return linha;
}

std::optional<std::uint16_t> id_hex(const fs::path& arquivo) {
    auto texto = atributo(arquivo);
    if (!texto || texto->size() > 4) return std::nullopt;
    std::uint16_t valor = 0;
    auto [fim, falha] = std::from_chars(texto->data(), texto->data() + texto->size(), valor, 16);
    if (falha != std::errc{} || fim != texto->data() + texto->size()) return std::nullopt;
    return valor;
}

// Fills the USB members from the nearest ancestor that is a USB device; false when there is none.
bool preencher_usb(InfoPorta& info, const fs::path& no, const fs::path& dispositivos) {
    for (fs::path p = no.parent_path(); p != dispositivos && p.has_relative_path(); p = p.parent_path()) {
        if (!fs::exists(p / "idVendor")) continue;
        info.id_fabricante = id_hex(p / "idVendor");
        info.id_produto = id_hex(p / "idProduct");
        if (!info.id_fabricante || !info.id_produto) return false;  // ids unreadable: unknown kind
        info.produto = atributo(p / "product");
        info.fabricante = atributo(p / "manufacturer");
        info.numero_serie = atributo(p / "serial");
        return true;
    }
    return false;
}

TipoPorta tipo_sem_usb(const std::string& nome, const fs::path& no) {
    if (nome.starts_with("rfcomm") || no.string().find("/bluetooth/") != std::string::npos)
        return TipoPorta::bluetooth;
    if (no.string().find("/pci") != std::string::npos) return TipoPorta::pci;
    return TipoPorta::desconhecido;
}

}  // namespace

Resultado<std::vector<InfoPorta>> listar_portas_sysfs(const fs::path& raiz) {
    std::error_code falha;
    fs::directory_iterator entradas(raiz / "class" / "tty", falha);
    if (falha) return erro(texto_erro_sistema(falha.value()));
    const fs::path dispositivos = fs::weakly_canonical(raiz / "devices", falha);
    std::vector<std::pair<fs::path, InfoPorta>> achadas;
    for (const auto& entrada : entradas) {
        std::error_code e;
        fs::path no = fs::canonical(entrada.path(), e);
        // Virtual terminals, pseudo-terminals and the console have no device behind them.
        if (e || !fs::exists(no / "device", e)) continue;
        InfoPorta info;
        info.nome = "/dev/" + entrada.path().filename().string();
        if (preencher_usb(info, no, dispositivos)) {
            info.tipo = TipoPorta::usb;
        } else {
            InfoPorta outra;
            outra.nome = std::move(info.nome);
            outra.tipo = tipo_sem_usb(entrada.path().filename().string(), no);
            info = std::move(outra);
        }
        achadas.emplace_back(std::move(no), std::move(info));
    }
    std::sort(achadas.begin(), achadas.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InfoPorta> portas;
    for (auto& [_, info] : achadas) portas.push_back(std::move(info));
    return portas;
}

}  // namespace zozoza::plataforma
