// The support report: every part present, nothing secret, what cannot be read said in its place.
#include <gtest/gtest.h>

#include <fstream>

#include "apoio_portavel.hpp"
#include "nucleo/diario/diagnostico.hpp"
#include "nucleo/terminal/lembrado.hpp"

namespace zozoza {
namespace {

namespace fs = std::filesystem;

class Diagnostico : public ::testing::Test {
protected:
    FontesDiagnostico fontes() {
        Configuracao c;
        c.origem_pdv = "https://pdv.exemplo";
        c.host_atualizacao = "atualiza.exemplo";
        c.chave_publica = "";
        c.sondas_internet = {"https://a.exemplo/", "https://b.exemplo/"};
        return FontesDiagnostico{
            .versoes_bibliotecas = "WebKitGTK 2.50.1, GTK 3.24.38",
            .variavel = [](const char* n) -> std::optional<std::string> {
                if (std::string_view(n) == "XDG_SESSION_TYPE") return "x11";
                return std::nullopt;
            },
            .configuracao = c,
            .pastas = {{"data", pasta}, {"cache", pasta / "falta"}, {"runtime", std::nullopt}},
            .lembrado = pasta / "lembrado.json",
            .inicio_com_computador = [] { return Resultado<bool>(true); },
            .portas = [] {
                return Resultado<std::vector<plataforma::InfoPorta>>(std::vector<plataforma::InfoPorta>{
                    {.nome = "/dev/ttyUSB0", .id_fabricante = 0x0403, .id_produto = 0x6001, .produto = "FT232R"}});
            },
            .diario = pasta / "zozoza-pdv.log"};
    }
    const teste::PastaTemporaria temporaria_{"diagnostico"};
    const fs::path pasta = temporaria_.caminho;
};

TEST_F(Diagnostico, CadaParteEmSuaLinha) {
    fs::permissions(pasta, fs::perms::owner_all, fs::perm_options::replace);
#ifdef _WIN32
    // Windows has no such modes: whatever the library makes of the folder's attributes comes first.
    const std::string linha_pasta = " " + pasta.string() + "\n";
#else
    const std::string linha_pasta = "folder data: 0700 " + pasta.string() + "\n";
#endif
    salvar_lembrado(pasta / "lembrado.json", Lembrado{true, "Cantina", "Caixa 2"});
    {
        std::ofstream diario(pasta / "zozoza-pdv.log");
        for (int i = 0; i < 60; ++i) diario << "linha " << i << "\n";
        diario << "2026-12-03 14:05:09.123 -0300 [42] [updater] the manifest could not be read\n";
        diario << "última\n";
    }
    const auto r = relatorio_diagnostico(fontes());
    for (const std::string& esperado : std::vector<std::string>{"program: Zozoza PDV ", "libraries: WebKitGTK 2.50.1, GTK 3.24.38\n", "session type: x11\n",
          "desktop: (unset)\n", "PDV web: https://pdv.exemplo/computador\n", "update host: atualiza.exemplo\n",
          "update key: (none: this build never checks for updates)\n",
          "internet probe 2: https://b.exemplo/\n", linha_pasta,
          "folder cache: " + (pasta / "falta").string() + " (missing)\n",
          "folder runtime: (unknown: the platform could not tell)\n",
          "remembered terminal: Cantina · Caixa 2 (opens maximised)\n", "start at logon: on\n",
          "serial port: /dev/ttyUSB0 0403:6001 FT232R\n",
          "last update result: 2026-12-03 14:05:09.123 -0300 [42] [updater] the manifest could not be read\n",
          "last 50 lines of the log:\n  linha 12\n", "  última\n"})
        EXPECT_NE(r.find(esperado), std::string::npos) << esperado << "\nin:\n" << r;
    EXPECT_EQ(r.find("linha 11\n"), std::string::npos) << r;
}

TEST_F(Diagnostico, OQueNaoSeLeDizPorque) {
    auto f = fontes();
    f.configuracao = erro("settings file x: malformed");
    f.inicio_com_computador = [] { return Resultado<bool>(erro("Permission denied (os error 13)")); };
    f.portas = [] { return Resultado<std::vector<plataforma::InfoPorta>>(erro("No such file or directory (os error 2)")); };
    const auto r = relatorio_diagnostico(f);
    for (const std::string& esperado : std::vector<std::string>{"settings: refused: settings file x: malformed\n", "remembered terminal: (none: never opened)\n",
          "start at logon: cannot be read: Permission denied (os error 13)\n",
          "serial ports: cannot be listed: No such file or directory (os error 2)\n",
          "last update result: (no update failure in the lines below)\n", "last 0 lines of the log:\n"})
        EXPECT_NE(r.find(esperado), std::string::npos) << esperado << "\nin:\n" << r;
}

// The report leaves the computer: an address in the log loses what may carry a session's secret.
TEST_F(Diagnostico, EnderecosDoDiarioSemSegredos) {
    struct Caso {
        const char* linha;
        const char* no_relatorio;
    };
    const Caso casos[] = {
        {"[carga] https://pdv.exemplo/computador?sessao=abc123: the load failed: refused",
         "[carga] https://pdv.exemplo/computador?(hidden): the load failed: refused"},
        {"[pagina] the page's web process ended (crashed) while showing https://pdv.exemplo/caixa#token=xyz",
         "[pagina] the page's web process ended (crashed) while showing https://pdv.exemplo/caixa#(hidden)"},
        {"[carga] https://fulano:senha@pdv.exemplo/computador: the load failed",
         "[carga] https://(hidden)@pdv.exemplo/computador: the load failed"},
        {"[carga] https://fulano@pdv.exemplo?a=1,https://b.exemplo/x?c=2 then",
         "[carga] https://(hidden)@pdv.exemplo?(hidden) then"},
        {"[updater] the update check failed: HTTP 404 (https://a.exemplo/zozoza-pdv/latest.json?v=2).",
         "[updater] the update check failed: HTTP 404 (https://a.exemplo/zozoza-pdv/latest.json?(hidden))."},
        {"[carga] https://pdv.exemplo/computador: at 12:30 ://odd, zozoza://app/index.html",
         "[carga] https://pdv.exemplo/computador: at 12:30 ://odd, zozoza://app/index.html"},
    };
    {
        std::ofstream diario(pasta / "zozoza-pdv.log");
        for (const auto& caso : casos) diario << caso.linha << "\n";
    }
    const auto r = relatorio_diagnostico(fontes());
    for (const auto& caso : casos) {
        EXPECT_NE(r.find(std::string("  ") + caso.no_relatorio + "\n"), std::string::npos)
            << caso.linha << "\nin:\n" << r;
    }
    for (const char* segredo : {"abc123", "xyz", "senha", "fulano", "v=2"})
        EXPECT_EQ(r.find(segredo), std::string::npos) << segredo << "\nin:\n" << r;
    EXPECT_NE(r.find("last update result: [updater] the update check failed: HTTP 404 "
                     "(https://a.exemplo/zozoza-pdv/latest.json?(hidden)).\n"),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace zozoza
