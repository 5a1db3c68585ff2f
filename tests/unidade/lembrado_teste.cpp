// The remembered-terminal file: what is accepted, what is written, and where.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "apoio_portavel.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza {
namespace {

namespace fs = std::filesystem;

// Checks the remembered record from text to disk: parsing and printing as pure functions first,
// then the file built on them. The table tells two outcomes apart: nullopt for text that is
// unusable as a whole, and a Lembrado whose absent names are empty optionals. The file tests then
// show carregar_lembrado turning unusable input into the default record, and salvar_lembrado
// reporting a failed write on stderr instead of to its caller. Each file test works in a temporary
// folder of its own.
struct CasoLeitura {
    const char* nome;
    std::string texto;
    std::optional<Lembrado> esperado;
};

const Lembrado CANTINA{true, "Cantina", "Caixa 1"};

TEST(Lembrado, Leitura) {
    // maximizado is required and must be a boolean; the two names may be null or absent. Unknown
    // members are ignored, but a name repeated within one object spoils the whole text, even
    // inside an ignored member. The same name in two sibling objects is fine, as with "a" under
    // "x" and "y". The last row passes its length because the text is 19 characters plus the NUL,
    // 20 in all, and a plain literal would stop before the NUL.
    const CasoLeitura casos[] = {
        {"forma escrita", R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})", CANTINA},
        {"outra ordem e membro extra",
         R"({"terminal":"Caixa 1","x":[1,{"y":2}],"maximizado":true,"restaurante":"Cantina"})", CANTINA},
        {"espacos em volta", " \n\t{\"maximizado\" : false}\r\n ", Lembrado{}},
        {"nulls e ausentes", R"({"maximizado":false,"restaurante":null})", Lembrado{}},
        {"texto vazio guardado", R"({"maximizado":true,"restaurante":"","terminal":null})",
         Lembrado{true, "", {}}},
        {"escapes e acentos", R"({"maximizado":true,"restaurante":"Caf\u00e9 \"Z\"","terminal":"São\n2"})",
         Lembrado{true, "Café \"Z\"", "São\n2"}},
        {"extra duplicado em nivel interno", R"({"maximizado":true,"x":{"a":1},"y":{"a":2}})",
         Lembrado{true, {}, {}}},
        {"sem maximizado", R"({"restaurante":"Cantina","terminal":"Caixa 1"})", std::nullopt},
        {"maximizado como texto", R"({"maximizado":"true"})", std::nullopt},
        {"maximizado null", R"({"maximizado":null})", std::nullopt},
        {"restaurante numero", R"({"maximizado":true,"restaurante":5})", std::nullopt},
        {"membro repetido", R"({"maximizado":true,"maximizado":false})", std::nullopt},
        {"extra repetido", R"({"maximizado":true,"x":1,"x":2})", std::nullopt},
        {"repetido em objeto interno", R"({"maximizado":true,"x":{"a":1,"a":2}})", std::nullopt},
        {"vazio", "", std::nullopt},
        {"truncado", R"({"maximizado":true,"restaurante":"Can)", std::nullopt},
        {"texto depois", R"({"maximizado":true} x)", std::nullopt},
        {"dois objetos", R"({"maximizado":true}{"maximizado":true})", std::nullopt},
        {"BOM", "\xEF\xBB\xBF{\"maximizado\":true}", std::nullopt},
        {"UTF-8 invalido", "{\"maximizado\":true,\"terminal\":\"\xC3\x28\"}", std::nullopt},
        {"surrogate solto", R"({"maximizado":true,"terminal":"\ud800"})", std::nullopt},
        {"array", R"([{"maximizado":true}])", std::nullopt},
        {"comentario", "{\"maximizado\":true /* x */}", std::nullopt},
        {"NUL no fim", std::string("{\"maximizado\":true}\0", 20), std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(ler_lembrado(c.texto), c.esperado) << c.nome;
}

TEST(Lembrado, FormaEscrita) {
    EXPECT_EQ(escrever_lembrado(Lembrado{}), R"({"maximizado":false,"restaurante":null,"terminal":null})");
    EXPECT_EQ(escrever_lembrado(CANTINA),
              R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    // The length 4 covers a, the line break, b and the control character 0x01. The quote, the
    // backslash and the control characters come out escaped, while the accented letter is written
    // as it is.
    EXPECT_EQ(
        escrever_lembrado(Lembrado{true, "Caf\u00e9 \"Z\"\\", std::string("a\nb\x01", 4)}),
        "{\"maximizado\":true,\"restaurante\":\"Caf\u00e9 \\\"Z\\\"\\\\\",\"terminal\":\"a\\nb\\u0001\"}");
    // The third record has an empty name beside an absent one: "" and null must stay distinct
    // through writing and reading.
    for (const auto& l : {Lembrado{}, CANTINA, Lembrado{true, "", std::nullopt}})
        EXPECT_EQ(ler_lembrado(escrever_lembrado(l)), l);
}

class ArquivoLembrado : public ::testing::Test {
protected:
    static std::string ler(const fs::path& p) {
        // Binary mode gives the bytes as they are on disk, with no line-end translation on
        // Windows.
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    const teste::PastaTemporaria temporaria_{"lembrado"};
    const fs::path pasta = temporaria_.caminho;
};

TEST_F(ArquivoLembrado, CaminhoNaPastaDoIdentificador) {
    EXPECT_EQ(caminho_lembrado(pasta), pasta / "com.zozoza.pdv" / "lembrado.json");
    // Without a base folder there is no path, and carregar_lembrado accepts that absence too.
    EXPECT_EQ(caminho_lembrado(std::nullopt), std::nullopt);
}

TEST_F(ArquivoLembrado, SalvaCriandoPastasESemRestos) {
    // Neither a nor b exists yet, so the save has to create the whole chain of folders.
    auto caminho = caminho_lembrado(pasta / "a" / "b");
    salvar_lembrado(caminho, CANTINA);
    EXPECT_EQ(ler(*caminho), R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})");
    // The second text is shorter than the first, so a tail left over from the earlier content
    // would show in the comparison.
    salvar_lembrado(caminho, Lembrado{});
    EXPECT_EQ(ler(*caminho), R"({"maximizado":false,"restaurante":null,"terminal":null})");
    // A single entry in the folder means that saving left no temporary file beside the record.
    EXPECT_EQ(std::distance(fs::directory_iterator(caminho->parent_path()), fs::directory_iterator{}), 1);
    EXPECT_EQ(carregar_lembrado(caminho), Lembrado{});
}

TEST_F(ArquivoLembrado, CarregarNuncaFalha) {
    EXPECT_EQ(carregar_lembrado(std::nullopt), Lembrado{});
    EXPECT_EQ(carregar_lembrado(pasta / "nao-existe.json"), Lembrado{});
    EXPECT_EQ(carregar_lembrado(pasta), Lembrado{});  // a folder, not a file
    // Valid JSON, but without maximizado the record is refused whole: the result is the default
    // and "Cantina" is not kept.
    std::ofstream(pasta / "ruim.json") << R"({"restaurante":"Cantina"})";
    EXPECT_EQ(carregar_lembrado(pasta / "ruim.json"), Lembrado{});
}

TEST_F(ArquivoLembrado, PastaImpossivelEhIgnoradaMasDeixaRastro) {
    std::ofstream(pasta / "arquivo") << "x";
    auto caminho = caminho_lembrado(pasta / "arquivo");  // its parent is a file: nothing can be created
    testing::internal::CaptureStderr();
    salvar_lembrado(caminho, CANTINA);
    const auto rastro = testing::internal::GetCapturedStderr();
    EXPECT_EQ(carregar_lembrado(caminho), Lembrado{});
    EXPECT_EQ(ler(pasta / "arquivo"), "x");
    // One line naming the file, then the system's text.
    const std::string inicio = "Zozoza PDV: cannot write " + caminho->string() + ": ";
    // The size check demands at least one character between the prefix and the final line break,
    // so an empty system text fails. The find makes that line break the first one, hence a single
    // line.
    EXPECT_TRUE(rastro.starts_with(inicio) && rastro.size() > inicio.size() + 1 && rastro.ends_with("\n") &&
                rastro.find('\n') == rastro.size() - 1)
        << rastro;
}

// A file far larger than any the program writes is unusable, however valid its JSON.
TEST_F(ArquivoLembrado, ArquivoAcimaDe64KiBEhIgnorado) {
    auto caminho = *caminho_lembrado(pasta);
    fs::create_directories(caminho.parent_path());
    const std::string registro = R"({"maximizado":true,"restaurante":"Cantina","terminal":"Caixa 1"})";
    // The padding is trailing spaces, which the parser accepts, so size alone decides the outcome.
    // tamanho must not be below the record's length, or the unsigned subtraction wraps around.
    auto escrever_com = [&](std::size_t tamanho) {
        std::ofstream(caminho, std::ios::binary) << registro << std::string(tamanho - registro.size(), ' ');
    };
    // Exactly 65536 bytes still loads; one byte more gives the default record.
    escrever_com(64 * 1024);
    EXPECT_EQ(carregar_lembrado(caminho), CANTINA);
    escrever_com(64 * 1024 + 1);
    EXPECT_EQ(carregar_lembrado(caminho), Lembrado{});
}

TEST_F(ArquivoLembrado, SubstituicaoQueFalhaMantemOAnterior) {
    auto destino = pasta / "lembrado.json";
    ASSERT_TRUE(plataforma::substituir_arquivo(destino, "antes"));
    fs::create_directory(pasta / "pasta.json");
    // Renaming a file over a folder fails after the temporary file was written: it must not remain.
    EXPECT_FALSE(plataforma::substituir_arquivo(pasta / "pasta.json", "depois"));
    EXPECT_EQ(ler(destino), "antes");
    // The two entries are lembrado.json and the folder pasta.json; a leftover temporary file would
    // make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta), fs::directory_iterator{}), 2);
    // The parent folder is missing and substituir_arquivo does not create it; creating folders is
    // left to the caller.
    auto sem_pasta = plataforma::substituir_arquivo(pasta / "nao" / "x.json", "y");
    ASSERT_FALSE(sem_pasta);
#ifdef _WIN32
    EXPECT_EQ(sem_pasta.erro(), plataforma::texto_erro_sistema(3));  // ERROR_PATH_NOT_FOUND
#else
    EXPECT_EQ(sem_pasta.erro(), "No such file or directory (os error 2)");
#endif
}

}  // namespace
}  // namespace zozoza
