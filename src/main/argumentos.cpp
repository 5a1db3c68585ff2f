// Decoding of command arguments into typed values, with the texts the page receives on failure.
#include "main/argumentos.hpp"

#include <limits>

namespace zozoza {
namespace {

using nlohmann::json;

// Scalars are shown with their value, strings in JSON quotes, while arrays and objects are only
// named, so a large argument does not fill the message.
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

// For the type "a string" and the value 5 the text is "expected a string, found number 5".
std::string esperado(std::string_view tipo, const json& v) {
    return "expected " + std::string(tipo) + ", found " + descrever(v);
}

// A JSON number that is a whole number within [0, maximo].
std::optional<std::uint64_t> inteiro_ate(const json& v, std::uint64_t maximo) {
    // Tested first because is_number_integer is true for unsigned numbers as well, and one above
    // the int64 maximum would turn negative in the branch below. The parser stores non-negative
    // integers as unsigned.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= maximo) return n;
    } else if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // The sign is checked before the cast; otherwise -1 would become the largest uint64 and be
        // compared as such.
        if (n >= 0 && static_cast<std::uint64_t>(n) <= maximo) return static_cast<std::uint64_t>(n);
    }
    // Floating-point numbers end here too, even 5.0, as do values that are not numbers.
    return std::nullopt;
}

}  // namespace

std::string texto_argumento_invalido(std::string_view nome, std::string_view comando,
                                     std::string_view motivo) {
    return "invalid args `" + std::string(nome) + "` for command `" + std::string(comando) +
           "`: " + std::string(motivo);
}

// The result of a lookup has three cases: `erro` set when the arguments are no object, `valor`
// null when the key is absent, and `valor` set when it is there. Callers test them in that order.
// The pointer leads into the arguments' own JSON, so it is valid only as long as that value lives
// unchanged.
struct Campo {
    const json* valor;  // nullptr when absent
    std::optional<std::string> erro;
};

static Campo buscar(const Argumentos& a, std::string_view nome) {
    // Without this test, find on an array or a number would give end(), and the page would be told
    // of a missing key instead of the wrong kind of arguments.
    if (!a.args.is_object())
        return {nullptr,
                texto_argumento_invalido(nome, a.comando, esperado("an object of arguments", a.args))};
    auto it = a.args.find(std::string(nome));
    // A key whose value is JSON null counts as present: texto then answers "expected a string,
    // found null", while texto_opcional takes it as nothing.
    return {it == a.args.end() ? nullptr : &*it, std::nullopt};
}

static Erro ausente(std::string_view nome, std::string_view comando) {
    return erro(texto_argumento_invalido(
        nome, comando, "command " + std::string(comando) + " missing required key " + std::string(nome)));
}

// The typed readers share these steps: a lookup error is passed on, an absent key is refused by
// ausente, a wrong type is refused with the value found, and only then is the value copied out.
// Nothing is converted, so the number 5 is not accepted as the text "5".
Resultado<std::string> Argumentos::texto(std::string_view nome) const {
    auto c = buscar(*this, nome);
    if (c.erro) return erro(*c.erro);
    if (!c.valor) return ausente(nome, comando);
    if (!c.valor->is_string())
        return erro(texto_argumento_invalido(nome, comando, esperado("a string", *c.valor)));
    return c.valor->get<std::string>();
}

Resultado<bool> Argumentos::booleano(std::string_view nome) const {
    auto c = buscar(*this, nome);
    if (c.erro) return erro(*c.erro);
    if (!c.valor) return ausente(nome, comando);
    if (!c.valor->is_boolean())
        return erro(texto_argumento_invalido(nome, comando, esperado("a boolean", *c.valor)));
    return c.valor->get<bool>();
}

Resultado<std::uint32_t> Argumentos::inteiro_u32(std::string_view nome) const {
    auto c = buscar(*this, nome);
    if (c.erro) return erro(*c.erro);
    if (!c.valor) return ausente(nome, comando);
    auto n = inteiro_ate(*c.valor, std::numeric_limits<std::uint32_t>::max());
    if (!n)
        return erro(
            texto_argumento_invalido(nome, comando, esperado("an integer from 0 to 4294967295", *c.valor)));
    // The cast loses nothing, since inteiro_ate has already refused anything above 4294967295.
    return static_cast<std::uint32_t>(*n);
}

// It is all or nothing: the first bad element ends the decoding and no partial vector is returned.
// An empty array gives an empty vector.
Resultado<std::vector<std::uint8_t>> Argumentos::bytes(std::string_view nome) const {
    auto c = buscar(*this, nome);
    if (c.erro) return erro(*c.erro);
    if (!c.valor) return ausente(nome, comando);
    if (!c.valor->is_array())
        return erro(texto_argumento_invalido(nome, comando, esperado("an array of bytes", *c.valor)));
    std::vector<std::uint8_t> r;
    r.reserve(c.valor->size());
    for (std::size_t i = 0; i < c.valor->size(); ++i) {
        // Elements are counted from zero in the message: [7, 256] fails with "element 1: expected
        // an integer from 0 to 255, found number 256".
        auto n = inteiro_ate((*c.valor)[i], 255);
        if (!n)
            return erro(texto_argumento_invalido(
                nome, comando,
                "element " + std::to_string(i) + ": " + esperado("an integer from 0 to 255", (*c.valor)[i])));
        r.push_back(static_cast<std::uint8_t>(*n));
    }
    return r;
}

Resultado<std::optional<std::string>> Argumentos::texto_opcional(std::string_view nome) const {
    auto c = buscar(*this, nome);
    if (c.erro) return erro(*c.erro);
    // The null test must come before the string test, which would refuse it. An empty string is a
    // value of its own and not the same as nothing.
    if (!c.valor || c.valor->is_null()) return std::optional<std::string>{};
    if (!c.valor->is_string())
        return erro(texto_argumento_invalido(nome, comando, esperado("a string or null", *c.valor)));
    return std::optional<std::string>{c.valor->get<std::string>()};
}

Resultado<json> analisar_argumentos(const std::string& texto) {
    if (texto.empty()) return json::object();
    // The last argument turns exceptions off, so bad text comes back as a discarded value, tested
    // on the next line.
    auto v = json::parse(texto, nullptr, false);
    if (v.is_discarded()) return erro("the arguments are not valid JSON");
    // A page that passes null means "no arguments".
    if (v.is_null()) return json::object();
    // Valid JSON that is not an object, such as [1], passes here and is refused by buscar when the
    // first argument is read.
    return v;
}

}  // namespace zozoza
