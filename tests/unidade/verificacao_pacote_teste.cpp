// The privileged update step's checks: which signed files and package fields it accepts.
#include <gtest/gtest.h>

#include "instalador/verificacao_pacote.hpp"
#include "minisign_teste.hpp"

namespace zozoza::instalador {
namespace {

using namespace teste;

const std::string PACOTE_DEB = "!<arch>\ndebian-binary   ...conteúdo de um pacote...";

class VersaoAssinada : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ms = new Minisign();
        chave = *ler_chave_publica(ms->gerar("release"));
        ms->gerar("outra");
    }
    static void TearDownTestSuite() { delete ms; }
    static inline Minisign* ms = nullptr;
    static inline ChavePublica chave;
};

TEST_F(VersaoAssinada, AceitaSoOComentarioDoPacoteDestaPlataforma) {
    struct Caso {
        std::string comentario;
        std::string esperado;  // the version, or a piece of the error
    };
    const Caso casos[] = {
        {"zozoza-pdv 0.2.0 linux-x86_64-deb", "0.2.0"},
        {"zozoza-pdv 10.20.30 linux-x86_64-deb", "10.20.30"},
        // The installer's own comment: a signed .run offered as the package.
        {"zozoza-pdv 0.2.0 linux-x86_64", "not for a zozoza-pdv package"},
        {"outro-pacote 0.2.0 linux-x86_64-deb", "not for a zozoza-pdv package"},
        {"zozoza-pdv  0.2.0 linux-x86_64-deb", "not for a zozoza-pdv package"},
        {"zozoza-pdv 0.2.0-1 linux-x86_64-deb", "not for a zozoza-pdv package"},
        {"zozoza-pdv 0.2.0;rm linux-x86_64-deb", "not for a zozoza-pdv package"},
        {"zozoza-pdv linux-x86_64-deb", "not for a zozoza-pdv package"},
        {"timestamp:1 file:zozoza-pdv_0.2.0_amd64.deb", "not for a zozoza-pdv package"},
    };
    for (const auto& caso : casos) {
        auto versao =
            versao_assinada(chave, ms->assinar("release", PACOTE_DEB, false, caso.comentario), PACOTE_DEB);
        if (versao)
            EXPECT_EQ(*versao, caso.esperado) << caso.comentario;
        else
            EXPECT_NE(versao.erro().find(caso.esperado), std::string::npos)
                << caso.comentario << ": " << versao.erro();
    }
}

TEST_F(VersaoAssinada, RecusaOutraChaveOutroConteudoEAssinaturaIlegivel) {
    const std::string comentario = "zozoza-pdv 0.2.0 linux-x86_64-deb";
    auto outra = versao_assinada(chave, ms->assinar("outra", PACOTE_DEB, false, comentario), PACOTE_DEB);
    ASSERT_FALSE(outra);
    EXPECT_NE(outra.erro().find("signature is not valid"), std::string::npos) << outra.erro();
    auto mudado =
        versao_assinada(chave, ms->assinar("release", PACOTE_DEB, false, comentario), PACOTE_DEB + "x");
    ASSERT_FALSE(mudado);
    EXPECT_NE(mudado.erro().find("signature is not valid"), std::string::npos) << mudado.erro();
    auto ilegivel = versao_assinada(chave, "bm8gc2lnbmF0dXJl", PACOTE_DEB);
    ASSERT_FALSE(ilegivel);
    EXPECT_NE(ilegivel.erro().find("cannot be used"), std::string::npos) << ilegivel.erro();
}

// Numeric versions compared part by part, enough for these cases.
bool acima(const std::string& a, const std::string& b) {
    auto partes = [](const std::string& v) {
        std::vector<int> p;
        std::size_t i = 0;
        while (i <= v.size()) {
            auto fim = v.find('.', i);
            p.push_back(std::stoi(v.substr(i, fim - i)));
            if (fim == std::string::npos) break;
            i = fim + 1;
        }
        return p;
    };
    return partes(a) > partes(b);
}

TEST(ConferirPacote, SoZozozaPdvNaVersaoAssinadaAcimaDaInstalada) {
    struct Caso {
        CamposPacote campos;
        std::string assinada;
        std::optional<std::string> instalada;
        std::string erro;  // empty: accepted
    };
    const Caso casos[] = {
        {{"zozoza-pdv", "0.2.0"}, "0.2.0", "0.1.1", ""},
        {{"zozoza-pdv", "0.10.0"}, "0.10.0", "0.9.0", ""},
        {{"outro-pacote", "0.2.0"}, "0.2.0", "0.1.1", "the package is outro-pacote, not zozoza-pdv"},
        {{"zozoza-pdv", "0.3.0"}, "0.2.0", "0.1.1", "the package's version 0.3.0 is not the signed version 0.2.0"},
        {{"zozoza-pdv", "0.1.1"}, "0.1.1", "0.1.1", "version 0.1.1 is not above the installed 0.1.1"},
        {{"zozoza-pdv", "0.1.0"}, "0.1.0", "0.1.1", "version 0.1.0 is not above the installed 0.1.1"},
        {{"zozoza-pdv", "0.2.0"}, "0.2.0", std::nullopt, "zozoza-pdv is not installed here"},
    };
    for (const auto& caso : casos) {
        auto feito = conferir_pacote(caso.campos, caso.assinada, caso.instalada, acima);
        SCOPED_TRACE(caso.campos.pacote + " " + caso.campos.versao + " assinada " + caso.assinada);
        if (caso.erro.empty())
            EXPECT_TRUE(feito.ok()) << feito.erro();
        else
            EXPECT_EQ(feito.ok() ? "" : feito.erro().substr(0, caso.erro.size()), caso.erro);
    }
}

}  // namespace
}  // namespace zozoza::instalador
