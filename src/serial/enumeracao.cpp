// USB-only listing of serial ports and its JSON form.
#include "serial/enumeracao.hpp"

namespace zozoza::serial {
namespace {

// Both branches build a json value because the conditional needs one common type; an empty
// optional becomes null, so its key stays in the object.
template <class T>
nlohmann::ordered_json ou_nulo(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::vector<PortaInfo> portas_usb(const std::vector<plataforma::InfoPorta>& portas) {
    std::vector<PortaInfo> usb;
    for (const auto& p : portas) {
        // Ports of other kinds are dropped here, but a USB port with unknown ids is kept, with
        // those fields empty.
        if (p.tipo != plataforma::TipoPorta::usb) continue;
        usb.push_back(PortaInfo{p.nome, p.id_fabricante, p.id_produto, p.produto});
    }
    return usb;
}

nlohmann::ordered_json para_json(const PortaInfo& porta) {
    return {{"nome", porta.nome},
            {"usbVendorId", ou_nulo(porta.usbVendorId)},
            {"usbProductId", ou_nulo(porta.usbProductId)},
            {"produto", ou_nulo(porta.produto)}};
}

nlohmann::ordered_json para_json(const std::vector<PortaInfo>& portas) {
    // Starts as an explicit array so that no ports gives [] and not null.
    auto lista = nlohmann::ordered_json::array();
    for (const auto& p : portas) lista.push_back(para_json(p));
    return lista;
}

}  // namespace zozoza::serial
