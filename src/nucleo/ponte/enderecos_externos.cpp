// Mail and phone links from the page: only from a user gesture, only the two schemes, a few a minute for
// each origin.
#include "nucleo/ponte/enderecos_externos.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>
#include <string_view>

namespace zozoza {
namespace {

std::string minusculas(std::string_view texto) {
    std::string r(texto);
    std::ranges::transform(r, r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// %XX undone; nothing for a malformed escape, or a CR, LF or NUL (a header line of its own to a mail program).
std::optional<std::string> decodificar(std::string_view texto) {
    std::string r;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '%') {
            if (i + 2 >= texto.size()) return std::nullopt;
            unsigned valor = 0;
            auto [fim, ec] = std::from_chars(texto.data() + i + 1, texto.data() + i + 3, valor, 16);
            if (ec != std::errc{} || fim != texto.data() + i + 3) return std::nullopt;
            c = static_cast<char>(valor);
            i += 2;
        }
        if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
        r.push_back(c);
    }
    return r;
}

std::string codificar(std::string_view texto, std::string_view tambem = "") {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : texto) {
        if (std::isalnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos ||
            tambem.find(static_cast<char>(c)) != std::string_view::npos) {
            r.push_back(static_cast<char>(c));
        } else {
            r += {'%', HEX[c >> 4], HEX[c & 15]};
        }
    }
    return r;
}

// Plain addresses only: no character a mail program could read as the start of a header or a second part.
bool endereco_simples(std::string_view e) {
    const auto arroba = e.find('@');
    if (arroba == std::string_view::npos || arroba == 0 || arroba + 1 == e.size()) return false;
    auto local = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._+-").find(c) != std::string_view::npos; };
    auto dominio = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
    return std::all_of(e.begin(), e.begin() + arroba, local) && std::all_of(e.begin() + arroba + 1, e.end(), dominio);
}

// Comma-separated addresses, each checked, appended to `lista`.
bool juntar_enderecos(std::string_view texto, std::vector<std::string>& lista) {
    while (!texto.empty()) {
        const auto virgula = texto.find(',');
        auto e = texto.substr(0, virgula);
        while (!e.empty() && e.front() == ' ') e.remove_prefix(1);
        while (!e.empty() && e.back() == ' ') e.remove_suffix(1);
        if (!endereco_simples(e)) return false;
        lista.emplace_back(e);
        if (virgula == std::string_view::npos) break;
        texto.remove_prefix(virgula + 1);
    }
    return true;
}

std::string juntar(const std::vector<std::string>& lista) {
    std::string r;
    for (const auto& e : lista) r += (r.empty() ? "" : ",") + codificar(e, "@+");
    return r;
}

struct Correio {
    std::vector<std::string> para, copia;
    std::optional<std::string> assunto, corpo;
};

// One header of the query into `c`; false for an unknown one or a bad value.
bool ler_cabecalho(std::string_view par, Correio& c) {
    const auto igual = par.find('=');
    const auto nome = minusculas(par.substr(0, igual));
    auto valor = decodificar(igual == std::string_view::npos ? "" : par.substr(igual + 1));
    if (!valor) return false;
    if (nome == "to") return juntar_enderecos(*valor, c.para);
    if (nome == "cc") return juntar_enderecos(*valor, c.copia);
    if (nome == "subject") return c.assunto = c.assunto.value_or(*valor), true;
    if (nome == "body") return c.corpo = c.corpo.value_or(*valor), true;
    // Known to mail programs and harmless, but not passed on.
    return nome.empty() || nome == "bcc" || nome == "in-reply-to";
}

std::optional<std::string> reconstruir_correio(std::string_view resto) {
    resto = resto.substr(0, resto.find('#'));  // a fragment means nothing to a mail program
    const auto interrogacao = resto.find('?');
    Correio c;
    auto enderecos = decodificar(resto.substr(0, interrogacao));
    if (!enderecos || !juntar_enderecos(*enderecos, c.para)) return std::nullopt;
    auto consulta = interrogacao == std::string_view::npos ? std::string_view() : resto.substr(interrogacao + 1);
    while (!consulta.empty()) {
        const auto fim = consulta.find('&');
        if (!ler_cabecalho(consulta.substr(0, fim), c)) return std::nullopt;
        if (fim == std::string_view::npos) break;
        consulta.remove_prefix(fim + 1);
    }
    if (c.para.empty()) return std::nullopt;
    std::string url = "mailto:" + juntar(c.para);
    std::vector<std::string> partes;
    if (c.assunto) partes.push_back("subject=" + codificar(*c.assunto));
    if (c.corpo) partes.push_back("body=" + codificar(*c.corpo));
    if (!c.copia.empty()) partes.push_back("cc=" + juntar(c.copia));
    for (std::size_t i = 0; i < partes.size(); ++i) url += (i ? "&" : "?") + partes[i];
    return url;
}

// Digits and the visual separators only; nothing after them (no parameters).
std::optional<std::string> reconstruir_telefone(std::string_view resto) {
    auto numero = decodificar(resto);
    if (!numero) return std::nullopt;
    std::string limpo;
    for (char c : *numero) {
        if (c == ' ') continue;
        if (!std::isdigit(static_cast<unsigned char>(c)) && std::string_view("+-.()").find(c) == std::string_view::npos)
            return std::nullopt;
        limpo.push_back(c);
    }
    if (std::ranges::none_of(limpo, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return "tel:" + limpo;
}

bool permitir(AberturasExternas& a) {
    const auto agora = a.agora();
    while (!a.feitas.empty() && agora - a.feitas.front() >= PERIODO_ABERTURAS) a.feitas.pop_front();
    if (a.feitas.size() >= MAXIMO_ABERTURAS) return false;
    a.feitas.push_back(agora);
    return true;
}

}  // namespace

std::shared_ptr<AberturasPorOrigem> novas_aberturas_por_origem() {
    return std::make_shared<AberturasPorOrigem>();
}

bool AberturasPorOrigem::permitir(const std::string& origem) {
    auto& a = por_origem[origem];
    a.agora = agora;
    return zozoza::permitir(a);
}

std::optional<std::string> reconstruir_endereco_externo(const std::string& url) {
    const auto dois_pontos = url.find(':');
    if (dois_pontos == std::string::npos) return std::nullopt;
    const auto esquema = minusculas(std::string_view(url).substr(0, dois_pontos));
    const auto resto = std::string_view(url).substr(dois_pontos + 1);
    if (esquema == "tel") return reconstruir_telefone(resto);
    if (esquema == "mailto") return reconstruir_correio(resto);
    return std::nullopt;
}

bool endereco_externo_aceito(const std::string& url) { return reconstruir_endereco_externo(url).has_value(); }

void abrir_endereco_externo(Contexto& contexto, const std::string& url, bool gesto,
                            const std::string& origem) {
    // Without a gesture any script or frame could start the desktop's programs in a loop.
    if (!gesto) return;
    auto refeito = reconstruir_endereco_externo(url);
    if (!refeito || !contexto.aberturas_externas->permitir(origem)) return;
    (void)contexto.abrir_endereco(*refeito);  // best effort, as a browser's launch
}

}  // namespace zozoza
