// Argument decoders and the texts of their failures.
#include <gtest/gtest.h>

#include "nucleo/ponte/argumentos.hpp"

namespace zozoza {
namespace {

using nlohmann::json;

// Checks which JSON values each decoder accepts and the exact or leading text of its refusals.
// Most tests build a JSON value, wrap it in Argumentos with a command name and ask for one key;
// the last two give raw text to analisar_argumentos, the step that produces such a value. This
// helper turns a result into its error text, or "(ok)" on success, so an unexpected success shows
// up as a plain text mismatch.
std::string erro_de(auto const& r) { return r ? std::string("(ok)") : r.erro(); }

TEST(Argumentos, ChaveAusente) {
    json args = json::object();
    Argumentos a{args, "serial_ler"};
    EXPECT_EQ(erro_de(a.texto("nome")),
              "invalid args `nome` for command `serial_ler`: command serial_ler missing required key nome");
    Argumentos b{args, "pdv_aberto"};
    EXPECT_EQ(erro_de(b.booleano("autostart")),
              "invalid args `autostart` for command `pdv_aberto`: command pdv_aberto missing required key "
              "autostart");
}

// A key that is present but null is still refused by a required decoder; only the optional ones
// take null as no value.
TEST(Argumentos, NullNaoSubstituiObrigatorio) {
    json args = {{"ligado", nullptr}};
    auto r = Argumentos{args, "definir_autostart"}.booleano("ligado");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.erro().starts_with("invalid args `ligado` for command `definir_autostart`: ")) << r.erro();
}

// `valor` is compared only when `aceito` is true; the zeros in the refused rows are fillers.
struct CasoInteiro {
    const char* json;
    bool aceito;
    std::uint32_t valor;
};

TEST(Argumentos, InteiroSemSinalDe32Bits) {
    // The edges are 4294967295, the largest 32-bit value, and one more. A narrowing cast would
    // turn 4294967296 into 0 and both -1 and 18446744073709551615 into 4294967295, so the range
    // must be checked first. 9600.0 is refused although whole, because JSON parsing keeps it as a
    // floating-point number.
    const CasoInteiro casos[] = {
        {"0", true, 0},           {"9600", true, 9600},   {"4294967295", true, 4294967295u},
        {"4294967296", false, 0}, {"-1", false, 0},       {"1.5", false, 0},
        {"9600.0", false, 0},     {"\"9600\"", false, 0}, {"true", false, 0},
        {"null", false, 0},       {"[9600]", false, 0},   {"18446744073709551615", false, 0},
    };
    for (const auto& c : casos) {
        json args = {{"velocidade", json::parse(c.json)}};
        auto r = Argumentos{args, "serial_abrir"}.inteiro_u32("velocidade");
        EXPECT_EQ(r.ok(), c.aceito) << c.json;
        if (r && c.aceito) EXPECT_EQ(*r, c.valor) << c.json;
        if (!r)
            EXPECT_TRUE(r.erro().starts_with("invalid args `velocidade` for command `serial_abrir`: "))
                << r.erro();
    }
}

TEST(Argumentos, Bytes) {
    json ok = {{"dados", {0, 1, 255}}};
    auto r = Argumentos{ok, "serial_escrever"}.bytes("dados");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<std::uint8_t>{0, 1, 255}));

    json vazio = {{"dados", json::array()}};
    if (!r)
        EXPECT_EQ(r.erro().rfind("invalid args `velocidade` for command `serial_abrir`: ", 0), 0u)
            << r.erro();

    // Covers elements out of the 0 to 255 range, elements of another type, and values that are not
    // arrays; one bad element refuses the whole list, as in [1, 2.5].
    for (const char* ruim : {"[256]", "[-1]", "[1, 2.5]", "[\"a\"]", "\"abc\"", "{}", "[[1]]", "[null]"}) {
        json args = {{"dados", json::parse(ruim)}};
        auto e = Argumentos{args, "serial_escrever"}.bytes("dados");
        ASSERT_FALSE(e) << ruim;
        EXPECT_TRUE(e.erro().starts_with("invalid args `dados` for command `serial_escrever`: ")) << e.erro();
    }
    // The index in the message counts from zero: 7 fits in a byte, 300 at index 1 does not.
    json fora = {{"dados", {7, 300}}};
    EXPECT_NE(erro_de(Argumentos{fora, "serial_escrever"}.bytes("dados")).find("element 1"),
              std::string::npos);
}

TEST(Argumentos, TextoOpcional) {
    json args = {{"a", "x"}, {"b", nullptr}, {"c", ""}, {"d", 5}, {"e", false}};
    Argumentos a{args, "abrir_painel"};
    // The first `*` opens the result and leaves the optional: null and a missing key both succeed
    // with nullopt, while an empty string stays a present value.
    EXPECT_EQ(*a.texto_opcional("a"), std::optional<std::string>("x"));
    EXPECT_EQ(*a.texto_opcional("b"), std::nullopt);
    EXPECT_EQ(*a.texto_opcional("c"), std::optional<std::string>(""));
    EXPECT_EQ(*a.texto_opcional("ausente"), std::nullopt);
    EXPECT_EQ(erro_de(a.texto_opcional("d")),
              "invalid args `d` for command `abrir_painel`: expected a string or null, found number 5");
    EXPECT_FALSE(a.texto_opcional("e"));
}

TEST(Argumentos, BooleanoNaoAceitaTexto) {
    json args = {{"autostart", "true"}};
    EXPECT_EQ(erro_de(Argumentos{args, "pdv_aberto"}.booleano("autostart")),
              "invalid args `autostart` for command `pdv_aberto`: expected a boolean, found string \"true\"");
}

TEST(Argumentos, ArgumentosQueNaoSaoObjeto) {
    // With an array as the root there is no key to look up; the decoder must still return an error
    // naming the argument.
    json args = json::array({1});
    auto r = Argumentos{args, "serial_ler"}.texto("nome");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.erro().starts_with("invalid args `nome` for command `serial_ler`: ")) << r.erro();
}

// Nesting past the limit is refused before parsing; brackets inside strings are text, not nesting.
TEST(Argumentos, CorpoFundoDemaisRecusado) {
    // The outer object counts as a level: 1 + 32 = 33 is refused, while 1 + 31 = 32 below is
    // accepted.
    const std::string fundo = "{\"a\":" + std::string(32, '[') + std::string(32, ']') + "}";
    EXPECT_EQ(analisar_argumentos(fundo).erro(), "the arguments are nested too deeply");
    // These brackets are never closed, so getting the depth message rather than a syntax error
    // shows that the depth check comes first.
    EXPECT_EQ(analisar_argumentos(std::string(1024 * 1024, '[')).erro(), "the arguments are nested too deeply");
    const std::string raso = "{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}";
    EXPECT_TRUE(analisar_argumentos(raso));
    // The string holds 100 brackets and an escaped quote before its real closing quote.
    const std::string em_texto = "{\"a\":\"" + std::string(100, '[') + "\\\"\"}";
    EXPECT_TRUE(analisar_argumentos(em_texto)) << em_texto;
}

TEST(Argumentos, AnaliseDoCorpo) {
    // An empty body and a null one both become an object, so later lookups report a missing key.
    EXPECT_TRUE(analisar_argumentos("")->is_object());
    EXPECT_TRUE(analisar_argumentos("null")->is_object());
    EXPECT_EQ((*analisar_argumentos("{\"nome\":\"COM3\"}"))["nome"], "COM3");
    EXPECT_FALSE(analisar_argumentos("{\"nome\":"));
    // Text after a complete value makes the whole body fail.
    EXPECT_FALSE(analisar_argumentos("{} lixo"));
}

}  // namespace
}  // namespace zozoza
