// Access policy of the command bridge.
#include "nucleo/ponte/politica_acesso.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/identidade.hpp"
#include "nucleo/ponte/tabela_comandos.hpp"

namespace zozoza {
namespace {

std::string minusculas(std::string_view s) {
    std::string r(s);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

// Zero stands for "no default" and cannot clash with an explicit port, which analisar_origem
// accepts only from 1 up.
int porta_padrao(std::string_view esquema) {
    if (esquema == "https") return 443;
    if (esquema == "http") return 80;
    return 0;
}

// The empty check must come first, since e[0] is read right after it.
bool esquema_valido(std::string_view e) {
    if (e.empty() || !std::isalpha(static_cast<unsigned char>(e[0]))) return false;
    return std::all_of(e.begin(), e.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::optional<Origem> analisar_origem(std::string_view url) {
    auto fim_esquema = url.find("://");
    if (fim_esquema == std::string_view::npos || !esquema_valido(url.substr(0, fim_esquema)))
        return std::nullopt;
    Origem o;
    o.esquema = minusculas(url.substr(0, fim_esquema));
    auto resto = url.substr(fim_esquema + 3);
    auto autoridade = resto.substr(0, resto.find_first_of("/?#"));
    // The host is what follows any userinfo: "https://pdv.example@other.example" is other.example.
    if (auto arroba = autoridade.rfind('@'); arroba != std::string_view::npos) {
        autoridade.remove_prefix(arroba + 1);
        o.credenciais = true;
    }
    std::string_view host = autoridade, porta;
    // A bracketed IPv6 host has colons of its own, so the port is looked for only after the ']':
    // "[::1]:8443" gives host "[::1]" and port "8443".
    if (!autoridade.empty() && autoridade.front() == '[') {
        auto fecha = autoridade.find(']');
        if (fecha == std::string_view::npos) return std::nullopt;
        host = autoridade.substr(0, fecha + 1);
        auto depois = autoridade.substr(fecha + 1);
        if (!depois.empty()) {
            if (depois.front() != ':') return std::nullopt;
            porta = depois.substr(1);
        }
    } else if (auto dois_pontos = autoridade.find(':'); dois_pontos != std::string_view::npos) {
        host = autoridade.substr(0, dois_pontos);
        porta = autoridade.substr(dois_pontos + 1);
    }
    if (host.empty()) return std::nullopt;
    o.host = minusculas(host);
    o.porta = porta_padrao(o.esquema);
    if (!porta.empty()) {
        int p = 0;
        auto [fim, ec] = std::from_chars(porta.data(), porta.data() + porta.size(), p);
        // from_chars stops at the first non-digit, so the end pointer must be compared too: "80x"
        // parses as 80 but is refused. A number too big for int comes back in ec.
        if (ec != std::errc{} || fim != porta.data() + porta.size() || p < 1 || p > 65535)
            return std::nullopt;
        o.porta = p;
    }
    return o;
}

TipoOrigem classificar_origem(std::string_view origem, std::string_view origem_pdv) {
    // Compared as exact text before any parsing, so the start page is recognised even when
    // origem_pdv is malformed.
    if (origem == ORIGEM_LOCAL) return TipoOrigem::local;
    auto chamador = analisar_origem(origem);
    auto pdv = analisar_origem(origem_pdv);
    if (!chamador || !pdv || chamador->esquema != "https") return TipoOrigem::outra;
    // An engine-reported origin never carries userinfo; one that does is a look-alike.
    if (chamador->credenciais) return TipoOrigem::outra;
    bool mesma =
        chamador->esquema == pdv->esquema && chamador->host == pdv->host && chamador->porta == pdv->porta;
    return mesma ? TipoOrigem::pdv : TipoOrigem::outra;
}

bool nome_de_comando_valido(TabelaComandos tabela, std::string_view nome) {
    // The limit follows the table's longest name; an empty table gives 0 and refuses every name.
    std::size_t maior = 0;
    for (const auto& linha : tabela) maior = std::max(maior, linha.nome.size());
    if (nome.empty() || nome.size() > maior) return false;
    return std::ranges::all_of(nome, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

bool chamador_permitido(Chamadores chamadores, TipoOrigem tipo) {
    switch (tipo) {
        case TipoOrigem::local:
            return true;
        case TipoOrigem::pdv:
            return chamadores == Chamadores::todas;
        case TipoOrigem::outra:
            return false;
    }
    // Reached only by a value outside the enumeration, which is denied.
    return false;
}

bool comando_permitido(TabelaComandos tabela, std::string_view comando, std::string_view origem,
                       std::string_view rotulo_janela, std::string_view origem_pdv) {
    const auto* linha = procurar_comando(tabela, comando);
    // An unknown command is denied here, before `linha` is dereferenced below.
    if (rotulo_janela != ROTULO_JANELA || !linha) return false;
    return chamador_permitido(linha->chamadores, classificar_origem(origem, origem_pdv));
}

// The name goes into the text unescaped, so it should have passed nome_de_comando_valido first.
std::string texto_negado(std::string_view comando) {
    return "Command " + std::string(comando) + " not allowed by ACL";
}

std::string texto_nao_encontrado(std::string_view comando) {
    return "Command " + std::string(comando) + " not found";
}

}  // namespace zozoza
