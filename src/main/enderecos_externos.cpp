// Mail and phone links from the page: only from a user gesture, only the two schemes, a few a minute.
#include "main/enderecos_externos.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace zozoza {
namespace {

std::string minusculas(std::string_view texto) {
    std::string r(texto);
    std::ranges::transform(r, r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// The header names of a mailto: query, as written (percent-encoding is not undone: an encoded name
// is no name a mail program knows, and it is refused below like any unknown one).
bool cabecalhos_comuns(std::string_view consulta) {
    static constexpr std::array conhecidos{std::string_view("to"),   std::string_view("cc"),
                                           std::string_view("bcc"),  std::string_view("subject"),
                                           std::string_view("body"), std::string_view("in-reply-to")};
    while (!consulta.empty()) {
        const auto fim = consulta.find('&');
        const auto par = consulta.substr(0, fim);
        const auto nome = minusculas(par.substr(0, par.find('=')));
        if (!nome.empty() && std::ranges::find(conhecidos, nome) == conhecidos.end()) return false;
        if (fim == std::string_view::npos) break;
        consulta.remove_prefix(fim + 1);
    }
    return true;
}

bool permitir(AberturasExternas& a) {
    const auto agora = a.agora();
    while (!a.feitas.empty() && agora - a.feitas.front() >= PERIODO_ABERTURAS) a.feitas.pop_front();
    if (a.feitas.size() >= MAXIMO_ABERTURAS) return false;
    a.feitas.push_back(agora);
    return true;
}

}  // namespace

bool endereco_externo_aceito(const std::string& url) {
    const auto dois_pontos = url.find(':');
    if (dois_pontos == std::string::npos) return false;
    const auto esquema = minusculas(std::string_view(url).substr(0, dois_pontos));
    if (esquema == "tel") return true;
    if (esquema != "mailto") return false;
    const auto interrogacao = url.find('?');
    if (interrogacao == std::string::npos) return true;
    const auto fragmento = url.find('#', interrogacao);
    return cabecalhos_comuns(std::string_view(url).substr(interrogacao + 1, fragmento - interrogacao - 1));
}

void abrir_endereco_externo(Contexto& contexto, AberturasExternas& aberturas, const std::string& url,
                            bool gesto) {
    // Without a gesture any script or frame could start the desktop's programs in a loop.
    if (!gesto || !endereco_externo_aceito(url) || !permitir(aberturas)) return;
    (void)contexto.abrir_endereco(url);  // best effort, as a browser's launch
}

}  // namespace zozoza
