// Semantic versions: strict reading, canonical printing and precedence.
#include "nucleo/atualizacao/versao_semantica.hpp"

#include <algorithm>
#include <charconv>

namespace zozoza {
namespace {

// False for an empty text, so callers need no separate test before looking at the first character.
bool so_digitos(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The dot is left out because ler_identificadores has already split on it. A plus sign is refused,
// so a second one, as in 1.0.0+a+b, makes the build part invalid.
bool caractere_valido(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Resultado<std::uint64_t> ler_numero(std::string_view t, std::string_view nome) {
    auto falha = [nome](std::string_view motivo) {
        std::string texto = "the ";
        texto.append(nome).append(" number ").append(motivo);
        return erro(std::move(texto));
    };
    if (!so_digitos(t)) return falha("is not a number");
    // A lone 0 is accepted, 01 is not.
    if (t.size() > 1 && t[0] == '0') return falha("has a leading zero");
    std::uint64_t valor = 0;
    auto [fim, codigo] = std::from_chars(t.data(), t.data() + t.size(), valor);
    // The text is all digits by now, so the conversion can only fail on range:
    // 18446744073709551615 is the largest number accepted.
    if (codigo != std::errc() || fim != t.data() + t.size()) return falha("is too large");
    return valor;
}

// Dot-separated identifiers; numeric pre-release identifiers may not have leading zeros.
Resultado<std::vector<std::string>> ler_identificadores(std::string_view t, bool pre) {
    std::vector<std::string> ids;
    for (;;) {
        auto ponto = t.find('.');
        auto id = t.substr(0, ponto);
        // Catches an empty part as well as a leading, doubled or trailing dot: for "a." the second
        // round starts with an empty text and ends here.
        if (id.empty()) return erro("an empty identifier");
        if (!std::all_of(id.begin(), id.end(), caractere_valido))
            return erro("an identifier with a character other than letters, digits and hyphens");
        // Pre-release "01" is refused, while "0", "0a" and the build identifier "01" pass.
        if (pre && so_digitos(id) && id.size() > 1 && id[0] == '0')
            return erro("a numeric pre-release identifier with a leading zero");
        ids.emplace_back(id);
        if (ponto == std::string_view::npos) return ids;
        t.remove_prefix(ponto + 1);
    }
}

Status ler_nucleo(std::string_view t, VersaoSemantica& v) {
    std::uint64_t* destinos[] = {&v.maior, &v.menor, &v.correcao};
    const char* nomes[] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        auto ponto = t.find('.');
        if ((i < 2) != (ponto != std::string_view::npos)) return erro("expected major.minor.patch");
        auto numero = ler_numero(t.substr(0, ponto), nomes[i]);
        if (!numero) return erro(numero.erro());
        *destinos[i] = *numero;
        if (ponto != std::string_view::npos) t.remove_prefix(ponto + 1);
    }
    return sucesso();
}

// Numbers compare as numbers (by length once leading zeros are gone, so no size limit) and rank
// below any alphanumeric identifier; others compare by their ASCII bytes.
int comparar_identificador(std::string_view a, std::string_view b) {
    const bool na = so_digitos(a), nb = so_digitos(b);
    if (na != nb) return na ? -1 : 1;
    if (na) {
        auto sem_zeros = [](std::string_view t) {
            // For all zeros the search finds nothing and min clamps npos to the size, giving an
            // empty text; "0" and "00" therefore have equal values.
            return t.substr(std::min(t.find_first_not_of('0'), t.size()));
        };
        auto ca = sem_zeros(a), cb = sem_zeros(b);
        // Without leading zeros the longer number is the larger, so 9 ranks below 10; at equal
        // length byte order is numeric order.
        if (ca.size() != cb.size()) return ca.size() < cb.size() ? -1 : 1;
        if (int c = ca.compare(cb)) return c;
        // Equal values spelt differently (build "01" and "1"): still a stable order.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    int c = a.compare(b);
    // Reduced to -1, 0 or 1, since compare promises only the sign.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int comparar_listas(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = comparar_identificador(a[i], b[i])) return c;
    // When one list is a prefix of the other the shorter ranks lower: alpha comes before alpha.1.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string juntar(const std::vector<std::string>& ids) {
    std::string t;
    for (const auto& id : ids) {
        // An empty t marks the first identifier; this holds because ler_identificadores never
        // yields an empty one.
        if (!t.empty()) t += '.';
        t += id;
    }
    return t;
}

}  // namespace

Resultado<VersaoSemantica> ler_versao(std::string_view texto) {
    VersaoSemantica v;
    auto t = texto;
    // The build part is cut off before the hyphen is looked for, because it may contain hyphens
    // itself: in 1.2.3+a-b there is no pre-release.
    auto mais = t.find('+');
    if (mais != std::string_view::npos) {
        auto build = ler_identificadores(t.substr(mais + 1), false);
        if (!build) return erro("invalid build part: " + build.erro());
        v.build = std::move(*build);
        t = t.substr(0, mais);
    }
    // The first hyphen is the separator and later ones belong to the pre-release: 1.0.0-rc-1 has
    // the single identifier rc-1.
    auto hifen = t.find('-');
    if (hifen != std::string_view::npos) {
        auto pre = ler_identificadores(t.substr(hifen + 1), true);
        if (!pre) return erro("invalid pre-release part: " + pre.erro());
        v.pre = std::move(*pre);
        t = t.substr(0, hifen);
    }
    if (auto nucleo = ler_nucleo(t, v); !nucleo) return erro(nucleo.erro());
    return v;
}

// A text accepted by ler_versao prints back unchanged, because leading zeros in the three numbers
// are refused and identifiers are kept as written. The failure record relies on a stable spelling,
// as retida compares versions as text.
std::string imprimir_versao(const VersaoSemantica& v) {
    std::string t =
        std::to_string(v.maior) + "." + std::to_string(v.menor) + "." + std::to_string(v.correcao);
    if (!v.pre.empty()) t.append("-").append(juntar(v.pre));
    if (!v.build.empty()) t.append("+").append(juntar(v.build));
    return t;
}

// Zero means equal in every part, build included: 1.0.0-rc.1 < 1.0.0 < 1.0.0+1 < 1.0.0+2.
int comparar_versoes(const VersaoSemantica& a, const VersaoSemantica& b) {
    for (auto [x, y] :
         {std::pair{a.maior, b.maior}, std::pair{a.menor, b.menor}, std::pair{a.correcao, b.correcao}})
        if (x != y) return x < y ? -1 : 1;
    // A version with a pre-release ranks below the same version without one.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    // Two empty lists compare as equal, so releases without a pre-release fall through to the
    // build.
    if (int c = comparar_listas(a.pre, b.pre)) return c;
    // No build ranks below any build; two builds compare like pre-releases.
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return comparar_listas(a.build, b.build);
}

}  // namespace zozoza
