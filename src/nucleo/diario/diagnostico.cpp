// The support report's lines, from the sources its caller read.
#include "nucleo/diario/diagnostico.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/identidade.hpp"
#include "nucleo/terminal/chave_publica.hpp"
#include "nucleo/terminal/lembrado.hpp"

namespace zozoza {
namespace {

namespace fs = std::filesystem;

// An empty value prints as "(none)", so no field is left blank in the report.
void linha(std::ostringstream& s, std::string_view nome, std::string_view valor) {
    s << nome << ": " << (valor.empty() ? "(none)" : valor) << '\n';
}

// A missing reader and a variable it does not find both give "(unset)". An empty string from the
// reader passes through, and `linha` shows it as "(none)".
std::string variavel(const FontesDiagnostico& f, const char* nome) {
    auto v = f.variavel ? f.variavel(nome) : std::nullopt;
    return v ? *v : "(unset)";
}

// An empty key is a build without updates, not an error. A key that does not parse puts the
// parser's reason where the id would be.
std::string chave(const std::string& base64) {
    if (base64.empty()) return "(none: this build never checks for updates)";
    auto lida = ler_chave_publica(base64);
    return lida ? "key id " + texto_id_chave(lida->id) : "unreadable: " + lida.erro();
}

// Refused settings end this section after one line, since there is no `Configuracao` to read the
// rest from.
void configuracao(std::ostringstream& s, const Resultado<Configuracao>& c) {
    if (!c) return linha(s, "settings", "refused: " + c.erro());
    linha(s, "PDV web", c->endereco_pdv());
    linha(s, "management panel", c->painel);
    linha(s, "support e-mail", c->email_suporte);
    linha(s, "update host", c->host_atualizacao.empty() ? "(none: this build never checks for updates)"
                                                        : c->host_atualizacao);
    linha(s, "update key", chave(c->chave_publica));
    for (std::size_t i = 0; i < c->sondas_internet.size(); ++i)
        linha(s, "internet probe " + std::to_string(i + 1), c->sondas_internet[i]);
    if (c->certificados) linha(s, "extra trusted certificates", c->certificados->string());
}

// "0700 /home/ana/.local/state/com.zozoza.pdv", or why not.
std::string pasta(const std::optional<fs::path>& p) {
    if (!p) return "(unknown: the platform could not tell)";
    std::error_code falha;
    // The link itself is examined, not its target: a symbolic link to a folder is reported as
    // "(not a folder)". With the error code passed, a failed look does not throw and reads as
    // "(missing)".
    auto estado = fs::symlink_status(*p, falha);
    if (falha || !fs::exists(estado)) return p->string() + " (missing)";
    if (!fs::is_directory(estado)) return p->string() + " (not a folder)";
    char modo[8];
    // The mask keeps the permission, set-id and sticky bits: at most four octal digits, which fit
    // `modo` with the terminator.
    std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(estado.permissions()) & 07777);
    return std::string(modo) + " " + p->string();
}

// The cast matters: `std::isalnum` is undefined for the negative values a plain char can hold.
bool parte_do_esquema(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The line with each address's user name and password, query and fragment taken out: the report leaves
// the computer (pasted into a chat or a mail), and a page's address may carry a session's token. What
// ends an address: a space; a ':', ',', ';', '.' or ')' just before the space is the line's own.
std::string sem_segredos(std::string_view linha) {
    std::string saida;
    // Index of the first byte of `linha` not yet dealt with. Every pass moves it past the "://" it
    // found, so the search always advances.
    std::size_t feito = 0;
    for (auto marca = linha.find("://"); marca != std::string_view::npos; marca = linha.find("://", feito)) {
        auto inicio = marca;
        while (inicio > feito && parte_do_esquema(linha[inicio - 1])) --inicio;
        auto fim = std::min(linha.find_first_of(" \t", marca), linha.size());
        // Stopping at `marca + 3` keeps the length computed for `endereco` from going below zero
        // when only punctuation follows the "://".
        while (fim > marca + 3 && std::string_view(":,;.)").find(linha[fim - 1]) != std::string_view::npos)
            --fim;
        if (inicio == marca) {  // no scheme before it: not an address
            saida.append(linha.substr(feito, marca + 3 - feito));
            feito = marca + 3;
            continue;
        }
        const auto endereco = linha.substr(marca + 3, fim - marca - 3);
        // The authority ends at the first "/", "?" or "#", so an "@" further on is not taken for
        // the end of a user name. The last "@" inside it counts, so a password that contains one
        // is hidden whole.
        const auto autoridade = endereco.substr(0, std::min(endereco.find_first_of("/?#"), endereco.size()));
        const auto arroba = autoridade.rfind('@');
        auto resto = endereco.substr(arroba == std::string_view::npos ? 0 : arroba + 1);
        saida.append(linha.substr(feito, marca + 3 - feito));
        if (arroba != std::string_view::npos) saida += "(hidden)@";
        // The "?" or "#" stays, to show that something was removed. After the "://", "u:s@h/p?t=1"
        // becomes "(hidden)@h/p?(hidden)".
        if (auto corte = resto.find_first_of("?#"); corte != std::string_view::npos) {
            saida.append(resto.substr(0, corte));
            saida += resto[corte];
            saida += "(hidden)";
        } else {
            saida.append(resto);
        }
        // Punctuation trimmed from the end lies after `fim`, so it is copied later as ordinary
        // text.
        feito = fim;
    }
    saida.append(linha.substr(feito));
    return saida;
}

// The file's last `n` lines, read as it stands (the writer only appends).
std::deque<std::string> ultimas_linhas(const fs::path& arquivo, std::size_t n) {
    // The whole file is read, but no more than `n` + 1 lines are held at once. A file that cannot
    // be opened gives an empty list.
    std::deque<std::string> linhas;
    std::ifstream f(arquivo);
    for (std::string l; std::getline(f, l);) {
        linhas.push_back(std::move(l));
        if (linhas.size() > n) linhas.pop_front();
    }
    return linhas;
}

// Searches from the newest line back, and only in the lines it is given: an older update message
// is not found.
std::string ultima_atualizacao(const std::deque<std::string>& linhas) {
    for (auto it = linhas.rbegin(); it != linhas.rend(); ++it)
        if (it->find("[updater] ") != std::string::npos) return sem_segredos(*it);
    return "(no update failure in the lines below)";
}

void lembrado(std::ostringstream& s, const std::optional<fs::path>& caminho) {
    if (!caminho || !fs::exists(*caminho)) return linha(s, "remembered terminal", "(none: never opened)");
    auto r = carregar_lembrado(caminho);
    linha(s, "remembered terminal", r.restaurante.value_or("") + " · " + r.terminal.value_or("") +
                                        (r.maximizado ? " (opens maximised)" : ""));
}

// A missing source becomes the error "not listed" and takes the same path as a failed listing,
// which stays distinct from a computer with no ports.
void portas(std::ostringstream& s, const FontesDiagnostico& f) {
    auto lidas = f.portas ? f.portas() : Resultado<std::vector<plataforma::InfoPorta>>(erro("not listed"));
    if (!lidas) return linha(s, "serial ports", "cannot be listed: " + lidas.erro());
    if (lidas->empty()) return linha(s, "serial ports", "(none)");
    for (const auto& p : *lidas) {
        std::string texto = p.nome;
        // The ids are shown only as a pair, each padded to four hex digits: 0x12 and 0xab give "
        // 0012:00ab".
        if (p.id_fabricante && p.id_produto) {
            char ids[16];
            std::snprintf(ids, sizeof ids, " %04x:%04x", *p.id_fabricante, *p.id_produto);
            texto += ids;
        }
        if (p.produto) texto += " " + *p.produto;
        linha(s, "serial port", texto);
    }
}

}  // namespace

std::string relatorio_diagnostico(const FontesDiagnostico& f) {
    std::ostringstream s;
    linha(s, "program", std::string(NOME) + " " + std::string(VERSAO));
    linha(s, "libraries", f.versoes_bibliotecas);
    linha(s, "desktop", variavel(f, "XDG_CURRENT_DESKTOP"));
    linha(s, "session type", variavel(f, "XDG_SESSION_TYPE"));
    linha(s, "DISPLAY", variavel(f, "DISPLAY"));
    linha(s, "WAYLAND_DISPLAY", variavel(f, "WAYLAND_DISPLAY"));
    configuracao(s, f.configuracao);
    for (const auto& p : f.pastas) linha(s, "folder " + p.nome, pasta(p.pasta));
    lembrado(s, f.lembrado);
    auto autostart = f.inicio_com_computador ? f.inicio_com_computador() : Resultado<bool>(erro("unknown"));
    linha(s, "start at logon", autostart ? (*autostart ? "on" : "off") : "cannot be read: " + autostart.erro());
    portas(s, f);
    // Read once and used twice, so the update result and the listing below it come from the same
    // lines.
    const auto linhas = f.diario ? ultimas_linhas(*f.diario, LINHAS_DIARIO_DIAGNOSTICO) : std::deque<std::string>{};
    linha(s, "last update result", ultima_atualizacao(linhas));
    linha(s, "log", f.diario ? f.diario->string() : "(no folder for the log)");
    s << "last " << linhas.size() << " lines of the log:\n";
    // The indent sets log lines apart from the report's own "name: value" lines.
    for (const auto& l : linhas) s << "  " << sem_segredos(l) << '\n';
    return s.str();
}

}  // namespace zozoza
