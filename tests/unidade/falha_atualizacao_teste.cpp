// A release whose install failed: held back for six hours, the record's file, the installer's report in the
// arguments, and what the check, the command and the page see of it.
#include <gtest/gtest.h>

#include <fstream>

#include "apoio_portavel.hpp"
#include "atualizacao_teste.hpp"
#include "nucleo/atualizacao/falha_atualizacao.hpp"

namespace zozoza::teste {
namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::system_clock;

// Follows a failed install from the retention rule to what the page is told. The first tests use a
// fixed instant and call the rule, the record's file and the argument reader directly. The fixture
// tests then run checks and installs over a fake network: a failure is recorded in the state, the
// next check reads it, and the same release is neither announced nor downloaded. There the real
// clock applies, so records made by hand have to be stamped with the present.
const Relogio::time_point AGORA = Relogio::time_point(std::chrono::seconds(1'800'000'000));

TEST(Retencao, SoAMesmaVersaoEnquantoNaoPassamSeisHoras) {
    const FalhaAtualizacao falha{"0.2.0", AGORA, "pkexec ended with status 127"};
    struct Caso {
        std::string versao;
        Relogio::duration depois;
        bool retida;
    };
    // The limit itself is already free: 5h59 after the failure still holds, 6h does not. A clock
    // that went back is tolerated by distance, so one hour before the record holds and 6h01 before
    // it does not.
    const std::vector<Caso> casos{
        {"0.2.0", 0s, true},           {"0.2.0", 5h + 59min, true}, {"0.2.0", 6h, false},
        {"0.2.1", 1min, false},        {"0.2.0", -1h, true},        // the clock a little behind
        {"0.2.0", -(6h + 1min), false}  // a record from far ahead holds nothing
    };
    for (const auto& c : casos) {
        EXPECT_EQ(retida(falha, c.versao, AGORA + c.depois), c.retida)
            << c.versao << " " << std::chrono::duration_cast<std::chrono::minutes>(c.depois).count() << " min";
    }
    EXPECT_FALSE(retida(std::nullopt, "0.2.0", AGORA));
    // 1,800,000,000 seconds is 08:00:00 UTC on 2027-01-15, and six hours more give 14:00:00.
    EXPECT_EQ(fim_da_retencao(falha), "2027-01-15 14:00:00 UTC");
}

TEST(RegistroFalha, IdaEVoltaEArquivosRuinsNaoRetemNada) {
    const auto pasta = criar_pasta_temporaria("zozoza-falha");
    // The test does not make the "sub" folder, so saving has to create it.
    const auto arquivo = pasta / "sub" / std::string(ARQUIVO_FALHA);
    // Quotes, an accented letter and a line break in the reason have to survive the trip through
    // JSON.
    const FalhaAtualizacao falha{"0.2.0", AGORA, "a \"razão\"\n"};
    ASSERT_TRUE(salvar_falha(arquivo, falha).ok());
    auto lida = carregar_falha(arquivo);
    ASSERT_TRUE(lida);
    EXPECT_EQ(lida->versao, "0.2.0");
    EXPECT_EQ(lida->quando, AGORA);
    EXPECT_EQ(lida->motivo, falha.motivo);
    // These texts all lack a non-empty string version or a time. Loading answers with nothing
    // instead of an error, so a damaged record cannot block updates.
    for (const std::string& texto : std::vector<std::string>{"", "[]", "{\"versao\": \"\", \"quando\": 1}", "{\"versao\": \"0.2.0\"}",
                                    "{\"versao\": 2, \"quando\": 1}", std::string(20000, ' ') + "{}"}) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the next line loads it.
        std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto;
        EXPECT_FALSE(carregar_falha(arquivo)) << texto.substr(0, 40);
    }
    EXPECT_FALSE(carregar_falha(pasta / "nenhum"));
    std::filesystem::remove_all(pasta);
}

TEST(RegistroFalha, ArgumentosDoInstaladorAoReiniciar) {
    using V = std::vector<std::string>;
    auto f = falha_dos_argumentos(V{"zozoza-pdv", "--atualizacao-falhou", "0.2.0", "Not authorized"}, AGORA);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->versao, "0.2.0");
    EXPECT_EQ(f->motivo, "Not authorized");
    EXPECT_EQ(f->quando, AGORA);
    EXPECT_EQ(falha_dos_argumentos(V{"zozoza-pdv", "--atualizacao-falhou", "0.2.0", ""}, AGORA)->motivo,
              "no reason given");
    // The flag needs both a version and a reason after it, and the version may not be empty. In
    // the last case the flag stands in the program name's place, where it does not count.
    for (const V& sem : {V{"zozoza-pdv"}, V{"zozoza-pdv", "--atualizacao-falhou", "0.2.0"},
                         V{"zozoza-pdv", "--atualizacao-falhou", "", "x"}, V{"--atualizacao-falhou", "a", "b"}})
        EXPECT_FALSE(falha_dos_argumentos(sem, AGORA)) << sem.size();
}

class Retida : public CasoAtualizacao {};

// Both texts are pasted in unescaped, so this helper suits reasons without quotes, backslashes or
// line breaks.
std::string evento_falha(const std::string& versao, const std::string& motivo) {
    return "window.dispatchEvent(new CustomEvent('zozoza-pdv-atualizacao-falhou', { detail: {\"versao\": \"" +
           versao + "\", \"motivo\": \"" + motivo + "\"} }))";
}

TEST_F(Retida, InstaladorQueNaoComecaRetemAVersaoEAvisaAPagina) {
    auto facilidades = falsas();
    facilidades.arquivo_falha = pasta_download.parent_path() / (pasta_download.filename().string() + ".falha");
    montar(facilidades);
    publicar("0.2.0");
    // This check runs while the installer can still start, so 0.2.0 becomes pending in the normal
    // way before the failure is switched on.
    passe_verificacao(*contexto, {});
    ASSERT_EQ(estado().versao_pendente(), "0.2.0");
    falha_inicio = true;
    CapturaErro erros;
    const auto motivo = "the installer cannot be started: Exec format error (os error 8)";
    ASSERT_EQ(instalar(*contexto, true, {}).erro(), motivo);
    EXPECT_NE(erros.texto().find("[updater] the update to 0.2.0 failed: " + std::string(motivo) +
                                 "; it is not offered again before "),
              std::string::npos)
        << erros.texto();
    EXPECT_FALSE(estado().versao_pendente()) << "nothing pending";
    EXPECT_EQ(scripts().back(), evento_falha("0.2.0", motivo));
    ASSERT_TRUE(carregar_falha(facilidades.arquivo_falha)) << "kept for the next start";

    // The next check finds the same release: not offered; the page's install of it is refused at once.
    const auto anunciados = scripts().size();
    passe_verificacao(*contexto, {});
    EXPECT_FALSE(estado().versao_pendente());
    EXPECT_EQ(scripts().size(), anunciados) << "no announcement";
    const auto pedidos = http.pedidos_feitos().size();
    auto de_novo = instalar(*contexto, true, {});
    ASSERT_FALSE(de_novo.ok());
    EXPECT_NE(de_novo.erro().find("it is offered again after"), std::string::npos) << de_novo.erro();
    // The manifest has to be fetched first, because it alone tells which version would be
    // installed; the retention is applied to that version, before the installer's address is
    // asked.
    EXPECT_EQ(http.pedidos_feitos().size(), pedidos + 1) << "the manifest only, no download";

    // A newer release is offered as usual.
    falha_inicio = false;
    publicar("0.2.1");
    passe_verificacao(*contexto, {});
    EXPECT_EQ(estado().versao_pendente(), "0.2.1");
}

TEST_F(Retida, FalhaRelatadaAoIniciarEsperaOPdvAbrir) {
    publicar("0.2.0");
    // The time is the present because the check below takes no clock of its own: a record stamped
    // with AGORA could fall outside the six hours. With the last argument true the failure is
    // stored without telling the page, and avisar_falha_pendente delivers it later.
    registrar_falha_instalacao(*contexto, {"0.2.0", Relogio::now(), "Not authorized"}, true);
    EXPECT_TRUE(scripts().empty()) << "no page yet to tell";
    passe_verificacao(*contexto, {});
    EXPECT_FALSE(estado().versao_pendente());
    avisar_falha_pendente(*contexto);
    EXPECT_EQ(scripts(), std::vector<std::string>{evento_falha("0.2.0", "Not authorized")});
    avisar_falha_pendente(*contexto);
    EXPECT_EQ(scripts().size(), 1u) << "told once";
}

TEST_F(Retida, OutrasFalhasNaoRetem) {
    publicar("0.2.0", "#!/bin/sh\nexit 0\n");
    // Replaces just the installer's body, so the manifest still carries the signature of the text
    // published above and the check of the bytes fails.
    http.rota(URL_INSTALADOR, {200, "#!/bin/sh\nrm -rf ~\n"});
    CapturaErro erros;
    EXPECT_FALSE(instalar(*contexto, true, {}).ok());
    EXPECT_NE(erros.texto().find("[updater] the installer's signature is not valid"), std::string::npos)
        << "logged as every failure is";
    EXPECT_FALSE(estado().falha()) << "a transfer gone wrong is tried afresh";
}

}  // namespace
}  // namespace zozoza::teste
