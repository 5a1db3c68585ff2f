// What an update host cannot make the installer step do: take a signature made for another release or
// platform, make the program hold more than the cap, or slip other bytes into a resumed download.
#include "atualizacao_teste.hpp"

#include <unistd.h>

#include <filesystem>

namespace zozoza {
namespace {

using namespace teste;
namespace fs = std::filesystem;

class Download : public CasoAtualizacao {
protected:
    bool sobrou_parte() { return fs::exists(pasta_download / ARQUIVO_PARCIAL); }
    const plataforma::PedidoHttp ultimo_pedido() {
        std::lock_guard trava(http.mutex);
        return http.pedidos_inteiros.back();
    }
};

TEST_F(Download, ComentarioConfiavelPrecisaNomearEstaVersaoEPlataforma) {
    struct Caso {
        const char* publicada;
        const char* comentario;
        const char* trecho;
    };
    const Caso casos[] = {
        // An old release's file, signed properly for what it is, served under a new version number.
        {"99.0.0", "zozoza-pdv 0.0.9 linux-x86_64",
         "it was signed for zozoza-pdv 0.0.9 linux-x86_64, not for zozoza-pdv 99.0.0 linux-x86_64"},
        {"0.2.0", "zozoza-pdv 0.2.0 windows-x86_64-nsis", "not for zozoza-pdv 0.2.0 linux-x86_64"},
        {"0.2.0", "zozoza-pdv 0.2.0 linux-x86_64-deb", "not for zozoza-pdv 0.2.0 linux-x86_64"},
        {"0.2.0", "timestamp:1 file:instalador", "is not \"zozoza-pdv <version> <platform>\""},
        {"0.2.0", "zozoza-pdv  0.2.0 linux-x86_64", "is not \"zozoza-pdv <version> <platform>\""},
        {"0.2.0", "zozoza-pdv 0.2.0 linux-x86_64 ", "the platform is not a platform key"},
        {"0.2.0", "zozoza-pdv v0.2.0 linux-x86_64", "the version is not a semantic version"},
    };
    for (const auto& c : casos) {
        publicar(c.publicada, "#!/bin/sh\nexit 0\n", "release", c.comentario);
        auto r = instalar(*contexto, true, {});
        ASSERT_FALSE(r.ok()) << c.comentario;
        EXPECT_TRUE(r.erro().starts_with("the installer's signature is not valid: ")) << r.erro();
        EXPECT_NE(r.erro().find(c.trecho), std::string::npos) << r.erro();
        EXPECT_FALSE(atualizacao->instalando());
    }
    const auto pedidos = http.pedidos_feitos();
    EXPECT_EQ(std::count(pedidos.begin(), pedidos.end(), URL_INSTALADOR), 0)
        << "a signature for another release is refused before the download";
    EXPECT_TRUE(eventos_ocorridos().empty());
    EXPECT_FALSE(sobrou_parte());
}

TEST_F(Download, AssinaturaLegadaEhRecusadaAntesDoDownload) {
    const std::string conteudo = "#!/bin/sh\nexit 0\n";
    const auto assinatura = ms->assinar("release", conteudo, true, "zozoza-pdv 0.2.0 linux-x86_64");
    nlohmann::json m{{"version", "0.2.0"},
                     {"platforms", {{"linux-x86_64", {{"url", URL_INSTALADOR}, {"signature", assinatura}}}}}};
    http.rota(ENDPOINT, {200, m.dump()});
    http.rota(URL_INSTALADOR, {200, conteudo});
    auto r = instalar(*contexto, true, {});
    EXPECT_NE(r.erro().find("the legacy algorithm Ed (minisign -l)"), std::string::npos) << r.erro();
    EXPECT_EQ(http.pedidos_feitos(), std::vector<std::string>{ENDPOINT});
}

TEST_F(Download, LimiteDoInstaladorEDoManifesto) {
    auto facilidades = falsas();
    facilidades.limite_instalador = 1000;
    montar(std::move(facilidades));
    publicar("0.2.0", std::string(1001, 'i'));
    http.rotas[URL_INSTALADOR].total = 1001;
    auto declarado = instalar(*contexto, true, {});
    EXPECT_TRUE(declarado.erro().starts_with("the installer download failed: ")) << declarado.erro();
    EXPECT_EQ(ultimo_pedido().limite_bytes, 1000u);
    http.rotas[URL_INSTALADOR].total.reset();  // no stated length: cut at the cap
    EXPECT_FALSE(instalar(*contexto, true, {}).ok());
    EXPECT_FALSE(sobrou_parte());
    EXPECT_TRUE(eventos_ocorridos().empty());
    publicar("0.2.0", std::string(1000, 'i'));
    EXPECT_TRUE(instalar(*contexto, true, {}).ok()) << "the cap itself is allowed";

    // The manifest's own cap and deadline are the check's, whoever asks.
    EXPECT_EQ(http.pedidos_inteiros.front().limite_bytes, LIMITE_MANIFESTO);
    EXPECT_LE(http.pedidos_inteiros.front().prazo - std::chrono::steady_clock::now(), PRAZO_VERIFICACAO);
}

TEST_F(Download, DownloadCortadoContinuaComRangeEIfRange) {
    std::string conteudo = "#!/bin/sh\nexit 0\n" + std::string(5000, '#');
    publicar("0.2.0", conteudo);
    http.rotas[URL_INSTALADOR].total = conteudo.size();
    http.rotas[URL_INSTALADOR].validador = "\"v1\"";
    http.rotas[URL_INSTALADOR].cortar_em = 3000;
    auto cortado = instalar(*contexto, true, {});
    EXPECT_EQ(cortado.erro(), "the installer download failed: Connection reset by peer");
    ASSERT_TRUE(sobrou_parte()) << "the part stays for the next try";
    EXPECT_EQ(fs::file_size(pasta_download / ARQUIVO_PARCIAL), 3000u);

    http.rotas[URL_INSTALADOR].cortar_em.reset();
    auto r = instalar(*contexto, true, {});
    ASSERT_TRUE(r.ok()) << r.erro();
    const auto pedido = ultimo_pedido();
    EXPECT_EQ(pedido.a_partir_de, 3000u);
    EXPECT_EQ(pedido.se_intervalo, "\"v1\"");
    EXPECT_EQ(pedido.limite_bytes, LIMITE_INSTALADOR - 3000);
    EXPECT_EQ(instalador, conteudo) << "the whole file, verified whole";
    EXPECT_EQ(scripts().back(), progresso(100));
    EXPECT_FALSE(fs::exists(pasta_download / ARQUIVO_PARCIAL_DADOS));
}

TEST_F(Download, ServidorQueNaoContinuaMandaTudoDeNovo) {
    const std::string conteudo = "#!/bin/sh\nexit 0\n" + std::string(5000, '#');
    publicar("0.2.0", conteudo);
    http.rotas[URL_INSTALADOR].total = conteudo.size();
    http.rotas[URL_INSTALADOR].validador = "\"v1\"";
    http.rotas[URL_INSTALADOR].cortar_em = 3000;
    ASSERT_FALSE(instalar(*contexto, true, {}).ok());
    // Uploaded again under a new ETag: the If-Range does not match, and the answer is the whole file.
    http.rotas[URL_INSTALADOR].validador = "\"v2\"";
    http.rotas[URL_INSTALADOR].cortar_em.reset();
    auto r = instalar(*contexto, true, {});
    ASSERT_TRUE(r.ok()) << r.erro();
    EXPECT_EQ(ultimo_pedido().a_partir_de, 3000u) << "the rest was asked for";
    EXPECT_EQ(instalador, conteudo) << "the whole answer replaced the part";
}

TEST_F(Download, ParteDeOutraAssinaturaOuSemValidadorNaoEhUsada) {
    std::string conteudo = "#!/bin/sh\nexit 0\n" + std::string(5000, '#');
    publicar("0.2.0", conteudo);
    http.rotas[URL_INSTALADOR].total = conteudo.size();
    http.rotas[URL_INSTALADOR].cortar_em = 3000;
    ASSERT_FALSE(instalar(*contexto, true, {}).ok());
    EXPECT_FALSE(sobrou_parte()) << "without a validator nothing could be continued safely";

    http.rotas[URL_INSTALADOR].validador = "\"v1\"";
    ASSERT_FALSE(instalar(*contexto, true, {}).ok());
    ASSERT_TRUE(sobrou_parte());
    publicar("0.2.0", conteudo + "\n");  // a new signature for the same address
    http.rotas[URL_INSTALADOR].validador = "\"v1\"";
    ASSERT_TRUE(instalar(*contexto, true, {}).ok());
    EXPECT_EQ(ultimo_pedido().a_partir_de, 0u) << "a part is only ever continued for its own signature";
    EXPECT_EQ(instalador, conteudo + "\n");
}

TEST_F(Download, ParteQueNaoBateComAAssinaturaEhApagada) {
    std::string conteudo = "#!/bin/sh\nexit 0\n" + std::string(5000, '#');
    publicar("0.2.0", conteudo);
    http.rotas[URL_INSTALADOR].total = conteudo.size();
    http.rotas[URL_INSTALADOR].validador = "\"v1\"";
    http.rotas[URL_INSTALADOR].cortar_em = 3000;
    ASSERT_FALSE(instalar(*contexto, true, {}).ok());
    // Bytes changed on the disk (a torn write): the whole file fails its check, and the part goes.
    {
        std::fstream f(pasta_download / ARQUIVO_PARCIAL, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('X');
    }
    http.rotas[URL_INSTALADOR].cortar_em.reset();
    auto r = instalar(*contexto, true, {});
    EXPECT_EQ(r.erro(), "the installer's signature is not valid: the file does not match its signature");
    EXPECT_FALSE(sobrou_parte());
    EXPECT_TRUE(instalar(*contexto, true, {}).ok()) << "the next try downloads it whole";
}

}  // namespace
}  // namespace zozoza

namespace zozoza {
namespace {

// A kiosk's shared cache where another user made the program's download folder beforehand, open to
// all: nothing is fetched into it, and the text names the folder, so a file renamed over the verified
// installer can never be what runs.
TEST_F(Download, PastaDeDownloadDeOutroUsuarioEhRecusada) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
    publicar("0.2.0", "#!/bin/sh\nexit 0\n");
    fs::remove_all(pasta_download);
    fs::create_directories(pasta_download);
    ::chown(pasta_download.c_str(), 65534, 65534);
    ::chmod(pasta_download.c_str(), 0777);
    auto r = instalar(*contexto, true, {});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.erro().find("the folder " + pasta_download.string() + " is not this user's own"), std::string::npos)
        << r.erro();
    EXPECT_EQ(http.pedidos_feitos(), std::vector<std::string>{ENDPOINT}) << "the installer is never asked for";
    EXPECT_TRUE(fs::is_empty(pasta_download));
    EXPECT_TRUE(instalador.empty()) << "nothing started";
}

}  // namespace
}  // namespace zozoza

namespace zozoza {
namespace {

// The stall guard is a minimum over each window, not a byte now and then: a host dripping a byte a
// second for ever is cut off at the end of the first window it falls short in.
TEST(GuardaTaxa, MinimoPorJanela) {
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    plataforma::GuardaTaxa guarda(t0, 1024, 30s);
    EXPECT_TRUE(guarda.conferir(0, t0 + 29s)) << "a window not yet over";
    EXPECT_TRUE(guarda.conferir(1024, t0 + 30s)) << "exactly the minimum";
    EXPECT_TRUE(guarda.conferir(1024, t0 + 59s));
    EXPECT_FALSE(guarda.conferir(1024 + 1023, t0 + 60s)) << "one byte short in the second window";

    plataforma::GuardaTaxa gotejando(t0);
    std::uint64_t movidos = 0;
    int segundo = 0;
    for (; segundo < 3600 && gotejando.conferir(movidos, t0 + std::chrono::seconds(segundo)); ++segundo) ++movidos;
    EXPECT_EQ(segundo, plataforma::JANELA_TAXA_MINIMA.count()) << "a byte a second ends with the first window";
}

}  // namespace
}  // namespace zozoza
