// Decoding of command arguments into typed values, with the texts the page receives on failure.
#include "nucleo/ponte/argumentos.hpp"

#include <algorithm>
#include <limits>

namespace zozoza {
namespace {

using nlohmann::json;

// Scalars show their value through dump(), so a string arrives quoted and escaped; arrays and
// objects are only named, which keeps a big one out of the error text.
std::string descrever(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean " + v.dump();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "number " + v.dump();
        case json::value_t::string:
            return "string " + v.dump();
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

std::string esperado(std::string_view tipo, const json& v) {
    return "expected " + std::string(tipo) + ", found " + descrever(v);
}

// A JSON number that is a whole number within [0, maximo].
std::optional<std::uint64_t> inteiro_ate(const json& v, std::uint64_t maximo) {
    // The unsigned test comes first because is_number_integer() is true for unsigned values too,
    // and reading a very large one as int64 would turn it negative. A float matches neither
    // branch, so 5.0 is refused although it is whole; with maximo 255, 255 passes while 256 and -1
    // do not.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= maximo) return n;
    } else if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // The sign is checked before the cast: -1 as uint64 is 18446744073709551615, which would
        // pass the widest maximo.
        if (n >= 0 && static_cast<std::uint64_t>(n) <= maximo) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// The argument `nome`: an error when it cannot be read, nullptr when it is absent and may be.
Resultado<const json*> campo(const Argumentos& a, std::string_view nome, bool obrigatorio) {
    // Checked before the lookup: find() on a non-object gives end(), which would report a missing
    // key or pass for an absent option.
    if (!a.args.is_object())
        return erro(texto_argumento_invalido(nome, a.comando, esperado("an object of arguments", a.args)));
    auto it = a.args.find(std::string(nome));
    // Points into a.args without copying, so the result must not outlive it. A key whose value is
    // null counts as present: the caller gets a pointer to a JSON null, not nullptr.
    if (it != a.args.end()) return &*it;
    if (!obrigatorio) return static_cast<const json*>(nullptr);
    return erro(texto_argumento_invalido(
        nome, a.comando, "command " + std::string(a.comando) + " missing required key " + std::string(nome)));
}

// Code points of a UTF-8 text (the JSON reader only hands over valid UTF-8): continuation bytes don't count.
std::size_t caracteres(const std::string& texto) {
    std::size_t n = 0;
    // The comparison adds 1 or 0: "ção" is five bytes, two of them continuation bytes, so it
    // counts 3.
    for (unsigned char c : texto) n += (c & 0xC0) != 0x80;
    return n;
}

// "a", "a or b", "a, b or c".
template <class T, class Texto>
std::string lista(std::initializer_list<T> itens, Texto texto) {
    std::string r;
    std::size_t i = 0;
    for (const auto& item : itens) {
        // The last item gets " or ", the ones between get a comma: 5, 6, 7 and 8 become "5, 6, 7
        // or 8".
        if (i > 0) r += i + 1 == itens.size() ? " or " : ", ";
        r += texto(item);
        ++i;
    }
    return r;
}

Erro invalido(const Argumentos& a, std::string_view nome, std::string_view tipo, const json& valor) {
    return erro(texto_argumento_invalido(nome, a.comando, esperado(tipo, valor)));
}

}  // namespace

std::string texto_argumento_invalido(std::string_view nome, std::string_view comando,
                                     std::string_view motivo) {
    return "invalid args `" + std::string(nome) + "` for command `" + std::string(comando) +
           "`: " + std::string(motivo);
}

Resultado<std::string> Argumentos::texto(std::string_view nome) const {
    // With obrigatorio true a successful campo never holds nullptr, so **c needs no check here or
    // in the other required decoders.
    auto c = campo(*this, nome, true);
    if (!c) return erro(c.erro());
    if (!(*c)->is_string()) return invalido(*this, nome, "a string", **c);
    return (*c)->get<std::string>();
}

Resultado<bool> Argumentos::booleano(std::string_view nome) const {
    auto c = campo(*this, nome, true);
    if (!c) return erro(c.erro());
    if (!(*c)->is_boolean()) return invalido(*this, nome, "a boolean", **c);
    return (*c)->get<bool>();
}

Resultado<std::uint32_t> Argumentos::inteiro_u32(std::string_view nome) const {
    auto c = campo(*this, nome, true);
    if (!c) return erro(c.erro());
    // The bound makes the narrowing below exact: 4294967296 is refused here, not wrapped to 0.
    auto n = inteiro_ate(**c, std::numeric_limits<std::uint32_t>::max());
    if (!n) return invalido(*this, nome, "an integer from 0 to 4294967295", **c);
    return static_cast<std::uint32_t>(*n);
}

Resultado<std::vector<std::uint8_t>> Argumentos::bytes(std::string_view nome) const {
    auto c = campo(*this, nome, true);
    if (!c) return erro(c.erro());
    const json& lista = **c;
    if (!lista.is_array()) return invalido(*this, nome, "an array of bytes", lista);
    std::vector<std::uint8_t> r;
    r.reserve(lista.size());
    // One bad element refuses the whole array, and the text gives its index from zero: [10, 300]
    // fails with "element 1: expected an integer from 0 to 255, found number 300".
    for (std::size_t i = 0; i < lista.size(); ++i) {
        auto n = inteiro_ate(lista[i], 255);
        if (!n)
            return erro(texto_argumento_invalido(
                nome, comando,
                "element " + std::to_string(i) + ": " + esperado("an integer from 0 to 255", lista[i])));
        r.push_back(static_cast<std::uint8_t>(*n));
    }
    return r;
}

Resultado<std::optional<std::string>> Argumentos::texto_opcional(std::string_view nome,
                                                                std::size_t limite) const {
    auto c = campo(*this, nome, false);
    if (!c) return erro(c.erro());
    // The nullptr test must come first: an absent key leaves no value to ask is_null().
    if (!*c || (*c)->is_null()) return std::optional<std::string>{};
    if (!(*c)->is_string()) return invalido(*this, nome, "a string or null", **c);
    const auto& valor = (*c)->get_ref<const std::string&>();
    // The limit is inclusive: a text of exactly limite code points passes, whatever its size in
    // bytes.
    if (caracteres(valor) > limite)
        return erro(texto_argumento_invalido(
            nome, comando, "longer than " + std::to_string(limite) + " characters"));
    return std::optional<std::string>{valor};
}

Resultado<std::optional<bool>> Argumentos::booleano_opcional(std::string_view nome) const {
    auto c = campo(*this, nome, false);
    if (!c) return erro(c.erro());
    if (!*c || (*c)->is_null()) return std::optional<bool>{};
    if (!(*c)->is_boolean()) return invalido(*this, nome, "a boolean or null", **c);
    return std::optional<bool>{(*c)->get<bool>()};
}

Resultado<std::optional<int>> Argumentos::inteiro_opcional(std::string_view nome,
                                                           std::initializer_list<int> opcoes) const {
    auto c = campo(*this, nome, false);
    if (!c) return erro(c.erro());
    if (!*c || (*c)->is_null()) return std::optional<int>{};
    // Capped at the largest int so that the casts below keep the value. A wrong type and a number
    // outside opcoes end in the same error, which lists the choices.
    auto n = inteiro_ate(**c, std::numeric_limits<int>::max());
    if (n && std::find(opcoes.begin(), opcoes.end(), static_cast<int>(*n)) != opcoes.end())
        return std::optional<int>{static_cast<int>(*n)};
    return invalido(*this, nome, lista(opcoes, [](int i) { return std::to_string(i); }), **c);
}

Resultado<std::optional<std::size_t>> Argumentos::escolha_opcional(
    std::string_view nome, std::initializer_list<std::string_view> opcoes) const {
    auto c = campo(*this, nome, false);
    if (!c) return erro(c.erro());
    if (!*c || (*c)->is_null()) return std::optional<std::size_t>{};
    if ((*c)->is_string()) {
        const auto& valor = (*c)->get_ref<const std::string&>();
        // The match is exact, case included, and the result is a position, so reordering opcoes in
        // a caller changes what its result means.
        auto it = std::find(opcoes.begin(), opcoes.end(), valor);
        if (it != opcoes.end())
            return std::optional<std::size_t>{static_cast<std::size_t>(it - opcoes.begin())};
    }
    return invalido(*this, nome, lista(opcoes, [](std::string_view t) { return json(t).dump(); }), **c);
}

Status Argumentos::somente(std::initializer_list<std::string_view> nomes) const {
    if (!args.is_object()) return sucesso();  // the decoders of the other arguments say so
    // The library's default object keeps its keys sorted, so the key refused is the first unknown
    // one in that order, not in the order the page wrote them.
    for (const auto& [chave, _] : args.items())
        if (std::find(nomes.begin(), nomes.end(), chave) == nomes.end())
            return erro(texto_argumento_invalido(
                chave, comando,
                "command " + std::string(comando) + " takes no key " + chave + " (it takes " +
                    lista(nomes, [](std::string_view t) { return std::string(t); }) + ")"));
    return sucesso();
}

// Deeper than any command's arguments go, many times over: text nested past it is refused before it is
// parsed, so a page cannot make the loop thread build and tear down a million levels of arrays.
namespace {

constexpr int PROFUNDIDADE_MAXIMA = 32;

// Counts open brackets in one pass without judging whether the text is valid JSON, which is left
// to the parser. Brackets inside a string are skipped, so "[[[" as a string value adds no depth.
bool fundo_demais(std::string_view texto) {
    int nivel = 0;
    bool em_texto = false, escapado = false;
    for (char c : texto) {
        if (em_texto) {
            // An escaped character is passed over whatever it is: \" does not close the string,
            // while in \\" the second backslash is used up and the quote closes it.
            if (escapado) escapado = false;
            else if (c == '\\') escapado = true;
            else if (c == '"') em_texto = false;
        } else if (c == '"') {
            em_texto = true;
        } else if (c == '[' || c == '{') {
            // Level 32 is still accepted; the 33rd bracket open at once is refused.
            if (++nivel > PROFUNDIDADE_MAXIMA) return true;
        } else if (c == ']' || c == '}') {
            --nivel;
        }
    }
    return false;
}

}  // namespace

Resultado<json> analisar_argumentos(const std::string& texto) {
    if (texto.empty()) return json::object();
    if (fundo_demais(texto)) return erro("the arguments are nested too deeply");
    // The false turns exceptions off, so bad text comes back as a discarded value, tested next.
    auto v = json::parse(texto, nullptr, false);
    if (v.is_discarded()) return erro("the arguments are not valid JSON");
    // A page that passes null means "no arguments".
    if (v.is_null()) return json::object();
    // Other non-object values, such as an array, pass through here and are refused by campo once a
    // command asks for an argument.
    return v;
}

}  // namespace zozoza
