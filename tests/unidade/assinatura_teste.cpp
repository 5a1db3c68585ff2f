// Minisign verification against keys and signatures made by the minisign tool itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "nucleo/atualizacao/assinatura.hpp"
#include "minisign_teste.hpp"

namespace zozoza {
namespace {

using namespace teste;

// Runs the signature reader and verifier over real minisign output, first on input that must pass
// and then on altered input that must fail with a given text. The suite makes two key pairs once
// and shares them between its tests; each test signs what it needs, and most pass the result
// through one helper that parses the key, parses the signature and then verifies. Malformed input
// is fed straight to the two readers, so a refusal there comes from parsing and not from the
// verifier.
const std::string CONTEUDO = std::string("#!/bin/sh\necho instalador\n") + std::string(1000, '\0') + "fim";

class Assinatura : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ms = new Minisign();
        chave = ms->gerar("release");
        outra = ms->gerar("outra");
    }
    static void TearDownTestSuite() { delete ms; }

    // Parses the key, then the signature, and verifies only if both were read. Parse failures get
    // a "chave: " or "assinatura: " prefix, so a test that compares the exact text of a verifier
    // error cannot pass on a parse error.
    static Status verificar(const std::string& chave_b64, const std::string& assinatura_b64,
                            std::string_view conteudo = CONTEUDO) {
        auto k = ler_chave_publica(chave_b64);
        if (!k) return erro("chave: " + k.erro());
        auto a = ler_assinatura(assinatura_b64);
        if (!a) return erro("assinatura: " + a.erro());
        return verificar_assinatura(*k, *a, conteudo);
    }

    // The signature file with one line replaced.
    static std::string trocar_linha(const std::string& arquivo, int numero, const std::string& nova) {
        std::string resultado;
        std::size_t inicio = 0;
        // Lines count from 0. With "a\nb\n", numero 1 and nova "X", the first pass copies "a" and
        // moves inicio to 2, the second writes "X" and moves it to 4, the size, which ends the
        // loop. The text must end in a line end, because the next start is taken as one past it. A
        // numero beyond the last line changes nothing.
        for (int i = 0; inicio < arquivo.size(); ++i) {
            auto fim = arquivo.find('\n', inicio);
            resultado += (i == numero ? nova : arquivo.substr(inicio, fim - inicio)) + "\n";
            inicio = fim + 1;
        }
        return resultado;
    }

    static inline Minisign* ms = nullptr;
    static inline std::string chave, outra;
};

TEST_F(Assinatura, AceitaPrehashELegado) {
    auto prehash = ms->assinar("release", CONTEUDO);
    // Checks which form was really made; otherwise both halves of the test could cover the same
    // one.
    ASSERT_TRUE(ler_assinatura(prehash)->prehash);
    EXPECT_TRUE(verificar(chave, prehash).ok()) << verificar(chave, prehash).erro();
    auto legado = ms->assinar("release", CONTEUDO, true);
    ASSERT_FALSE(ler_assinatura(legado)->prehash);
    EXPECT_TRUE(verificar(chave, legado).ok()) << verificar(chave, legado).erro();
    // An empty file is still signed content: the "" passed below replaces the default CONTEUDO.
    auto vazio = ms->assinar("release", "");
    EXPECT_TRUE(verificar(chave, vazio, "").ok());
}

TEST_F(Assinatura, LeOIdDaChaveComoOMinisign) {
    auto k = ler_chave_publica(chave);
    ASSERT_TRUE(k.ok()) << k.erro();
    // minisign's comment line leaves out leading zeros (one key in sixteen has one); ours keeps all 16.
    auto sem_zeros = texto_id_chave(k->id);
    // An id starting "0A" loses one character. For an id of zeros alone the search gives npos, and
    // the min with size - 1 = 15 leaves a single "0".
    sem_zeros.erase(0, std::min(sem_zeros.find_first_not_of('0'), sem_zeros.size() - 1));
    EXPECT_NE(ms->publica("release").find("public key " + sem_zeros + "\n"), std::string::npos)
        << ms->publica("release");
    auto a = ler_assinatura(ms->assinar("release", "x"));
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(texto_id_chave(a->id), texto_id_chave(k->id));
    EXPECT_EQ(texto_id_chave(k->id).size(), 16u);
}

// A release builder has the .pub file at hand, or only its key line: both name the same key.
TEST_F(Assinatura, AceitaArquivoInteiroOuSoALinhaDaChave) {
    const std::string pub = ms->publica("release");
    // Takes what lies between the first and second line ends: for "c\nK\n" these are at 1 and 3,
    // so it copies 3 - 1 - 1 = 1 character from position 2, "K".
    const std::string linha_chave = pub.substr(pub.find('\n') + 1, pub.find('\n', pub.find('\n') + 1) -
                                                                        pub.find('\n') - 1);
    auto inteiro = ler_chave_publica(chave);
    auto linha = ler_chave_publica(linha_chave);
    ASSERT_TRUE(inteiro.ok()) << inteiro.erro();
    ASSERT_TRUE(linha.ok()) << linha_chave << ": " << linha.erro();
    EXPECT_EQ(linha->id, inteiro->id);
    EXPECT_EQ(linha->chave, inteiro->chave);
    EXPECT_TRUE(verificar(linha_chave, ms->assinar("release", CONTEUDO)).ok());
}

TEST_F(Assinatura, RecusaArquivoAdulterado) {
    for (bool legado : {false, true}) {
        auto assinatura = ms->assinar("release", CONTEUDO, legado);
        // One byte more, the first byte missing, and nothing at all: each changes the length.
        for (std::string adulterado : {CONTEUDO + "x", CONTEUDO.substr(1), std::string("")}) {
            auto r = verificar(chave, assinatura, adulterado);
            ASSERT_FALSE(r.ok()) << "legado=" << legado;
            EXPECT_EQ(r.erro(), "the file does not match its signature");
        }
        std::string virado = CONTEUDO;
        // Same length, one bit changed. The script text takes bytes 0 to 25, so byte 30 lies among
        // the zero bytes, and a check that stopped at the first of them would miss it.
        virado[30] ^= 1;
        EXPECT_FALSE(verificar(chave, assinatura, virado).ok());
    }
}

TEST_F(Assinatura, RecusaComentarioConfiavelAdulterado) {
    ms->assinar("release", CONTEUDO, false, "timestamp:1 file:instalador");
    // Must follow the assinar call above, whose signature text it returns for editing.
    auto original = ms->ultima_assinatura();
    // A changed digit, an empty comment and one trailing space; the last shows that the comment is
    // compared without trimming.
    for (const char* comentario : {"trusted comment: timestamp:2 file:instalador",
                                   "trusted comment: ", "trusted comment: timestamp:1 file:instalador "}) {
        auto r = verificar(chave, base64(trocar_linha(original, 2, comentario)));
        ASSERT_FALSE(r.ok()) << comentario;
        EXPECT_EQ(r.erro(), "the trusted comment does not match its signature");
    }
    EXPECT_TRUE(verificar(chave, base64(original)).ok()) << "the line surgery itself keeps a good file good";
}

TEST_F(Assinatura, RecusaOutraChaveEIdErrado) {
    // The content is intact, but the signature carries the other key's id, so the error has to
    // name the key and not the file.
    auto r = verificar(chave, ms->assinar("outra", CONTEUDO));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.erro().find("not with the update key"), std::string::npos) << r.erro();

    // The other key's signature bytes relabelled with the release key's id: the id matches, the signature
    // not.
    auto k = ler_chave_publica(chave);
    auto forjada = ler_assinatura(ms->assinar("outra", CONTEUDO));
    // With the ids now equal, only the signature bytes can give the forgery away, hence the
    // different error below.
    forjada->id = k->id;
    EXPECT_EQ(verificar_assinatura(*k, *forjada, CONTEUDO).erro(), "the file does not match its signature");

    // The release key's signature with its id changed.
    auto mudada = ler_assinatura(ms->assinar("release", CONTEUDO));
    // XOR with 0xFF changes the byte whatever its value, so the id surely differs.
    mudada->id[0] ^= 0xFF;
    auto e = verificar_assinatura(*k, *mudada, CONTEUDO);
    ASSERT_FALSE(e.ok());
    EXPECT_NE(e.erro().find("not with the update key " + texto_id_chave(k->id)), std::string::npos)
        << e.erro();
}

TEST_F(Assinatura, RecusaBase64EArquivosMalformados) {
    ms->assinar("release", CONTEUDO);
    const auto arquivo = ms->ultima_assinatura();
    const auto pub = ms->publica("release");
    // The early cases break the base64 itself, the later ones the lines inside it. "XY" plus 72
    // bytes has a signature's full length, 2 + 8 + 64 = 74, so only its algorithm mark is wrong.
    const std::string assinaturas_ruins[] = {
        "",
        "!!!!",
        base64(arquivo).substr(1),
        base64(arquivo) + "=",
        base64(arquivo) + "\n",
        base64(arquivo).replace(4, 1, "*"),
        base64(arquivo.substr(0, arquivo.size() / 2)),
        base64(trocar_linha(arquivo, 1, "RUQ*")),
        base64(trocar_linha(arquivo, 3, "AAAA")),
        base64(trocar_linha(arquivo, 0, "comment: x")),
        base64(trocar_linha(arquivo, 2, "comment: x")),
        base64(trocar_linha(arquivo, 1, base64("XY" + std::string(72, 'a')))),
        base64(arquivo + "extra\n"),
    };
    for (const auto& ruim : assinaturas_ruins) {
        auto a = ler_assinatura(ruim);
        ASSERT_FALSE(a.ok()) << ruim;
        EXPECT_TRUE(a.erro().starts_with("invalid signature: ")) << a.erro();
    }
    // A key is 2 + 8 + 32 = 42 bytes: "Ed" plus 39 falls one short, while "ED" plus 40 has the
    // right length and the wrong mark. A well-formed signature is refused as a key too.
    const std::string chaves_ruins[] = {
        "",
        "????",
        // Eight characters: with only four, a file whose length leaves one byte in the last quantum would
        // lose just its final line end, which is still a valid key file (minisign's key id has no leading
        // zeros).
        chave.substr(0, chave.size() - 8),
        chave + "AAAA",
        base64(trocar_linha(pub, 1, "RWQ*")),
        base64(trocar_linha(pub, 0, "public key")),
        base64(trocar_linha(pub, 1, base64("Ed" + std::string(39, 'k')))),
        base64(trocar_linha(pub, 1, base64("ED" + std::string(40, 'k')))),
        base64(pub.substr(0, pub.find('\n'))),
        ms->assinar("release", "x"),
        // The key line alone, but not a key: a byte short, another algorithm.
        base64("Ed" + std::string(39, 'k')),
        base64("ED" + std::string(40, 'k')),
    };
    for (const auto& ruim : chaves_ruins) {
        auto k = ler_chave_publica(ruim);
        ASSERT_FALSE(k.ok()) << ruim;
        EXPECT_TRUE(k.erro().starts_with("invalid public key: ")) << k.erro();
    }
}

}  // namespace
}  // namespace zozoza
