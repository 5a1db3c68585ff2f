// The tray's menu model, its event handler and the ao-ligar mark that follows start at logon.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "base/identidade.hpp"

#include "falsos.hpp"
#include "nucleo/bandeja/ao_ligar.hpp"
#include "nucleo/bandeja/menu_bandeja.hpp"
#include "nucleo/janela/recuperacao.hpp"
#include "nucleo/tarefas.hpp"
#include "serial_falso.hpp"

namespace zozoza {
namespace {

using namespace teste;
using plataforma::TipoItem;

// Plays the operator at the tray menu, with fakes in place of the shell, its window, the autostart
// facility and the tray itself. Each test builds the tray with construir, which catches the
// configuration the core hands to the platform, then calls its ao_escolher with an entry's id and
// reads back what the fakes recorded. The support report needs more: a serial bridge whose workers
// make it, then tarefas.drenar and shell.rodar_postadas, in that order, before its effect can be
// seen.
constexpr const char* PDV = "https://pdv.zozoza.com.br";

// Declaration order matters: the context refers to shell, autostart and config, so they come
// before it and outlive it.
class Bandeja : public ::testing::Test {
protected:
    void SetUp() override {
        config.origem_pdv = PDV;
        config.email_suporte = "suporte@zozoza.com.br";
        // The last value is the path of the remembered record; without one these tests touch no
        // file.
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        shell.janela_main.emplace();
    }
    // Builds the tray through a fake facility; returns what the facility was given.
    plataforma::ConfigBandeja construir() {
        auto feita = criar_bandeja(*contexto, [this](plataforma::ConfigBandeja c) {
            recebida = std::move(c);
            auto b = std::make_unique<BandejaFalsa>();
            // Taken before ownership moves into the result. It points at the newest tray and is
            // good for as long as dona holds that tray.
            bandeja = b.get();
            return Resultado<std::unique_ptr<plataforma::Bandeja>>(std::move(b));
        });
        EXPECT_TRUE(feita.ok());
        // Without this the tray would be destroyed on return and bandeja would dangle. A second
        // construir replaces the first tray here.
        if (feita) dona = std::move(*feita);
        return recebida;
    }
    // Needs a window: it dereferences the optional unchecked, so it must not be called after
    // shell.janela_main.reset().
    JanelaFalsa& janela() { return *shell.janela_main; }

    ShellFalso shell;
    AutostartFalso autostart;
    Configuracao config;  // the context refers to it
    std::optional<Contexto> contexto;
    plataforma::ConfigBandeja recebida;
    BandejaFalsa* bandeja = nullptr;
    std::unique_ptr<plataforma::Bandeja> dona;
};

TEST_F(Bandeja, ConstroiComIdTituloIconeEMarcaInicial) {
    autostart.registrado = true;
    auto c = construir();
    EXPECT_EQ(c.id, "zozoza-pdv");
    EXPECT_EQ(c.titulo, "Zozoza PDV");
    EXPECT_EQ(c.nome_icone, "com.zozoza.pdv");
    EXPECT_FALSE(c.icones_png.empty());
    // The mark mirrors autostart.registrado. The entry is found by position, so one inserted
    // before it moves this index.
    EXPECT_TRUE(c.itens[3].marcado);
    ASSERT_TRUE(contexto->item_ao_ligar);

    autostart.registrado.reset();  // unreadable at start-up: unchecked, built all the same
    EXPECT_FALSE(construir().itens[3].marcado);
}

// The menu has no dead entry: each one that can be chosen does something the operator sees, and the one
// that cannot (the version) shows the version this build is. Separators only stand between entries.
TEST_F(Bandeja, CadaEntradaEscolhivelFazAlgo) {
    auto c = construir();
    // The support report goes to the clipboard, made on the serial bridge's workers.
    std::vector<std::string> copiados;
    contexto->relatorio_suporte = [] { return std::string("program: Zozoza PDV\n"); };
    contexto->copiar_texto = [&](const std::string& texto) {
        copiados.push_back(texto);
        return sucesso();
    };
    DispositivosFalsos dispositivos;
    serial::RegistroPortas portas{dispositivos};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < c.itens.size(); ++i) {
        const auto& item = c.itens[i];
        SCOPED_TRACE(item.id.empty() ? "entry " + std::to_string(i) : item.id);
        if (item.tipo == TipoItem::separador) {
            // The order of the operands keeps the index in range: for the last entry i + 1 < size
            // fails before itens[i + 1] is read. A separator at either end, or two in a row,
            // fails.
            EXPECT_TRUE(i > 0 && i + 1 < c.itens.size() && c.itens[i + 1].tipo != TipoItem::separador);
            continue;
        }
        EXPECT_TRUE(ids.insert(item.id).second) << "two entries share an id";
        EXPECT_FALSE(item.rotulo.empty());
        if (!item.habilitado) {
            EXPECT_NE(item.rotulo.find(std::string(VERSAO)), std::string::npos) << item.rotulo;
            continue;
        }
        // Every record starts empty for each entry; otherwise what the entry before did would make
        // a dead one pass. A new window also drops any state the last choice left in it.
        janela() = JanelaFalsa{};
        autostart.pedidos.clear();
        shell.saidas.clear();
        copiados.clear();
        Tarefas tarefas;  // drained after each entry, so one each
        contexto->serial.emplace(PartesSerial{tarefas, portas, dispositivos});
        // Choosing may only queue work: drenar waits for the workers, then rodar_postadas runs
        // what they posted back to the loop. Checking earlier would find the clipboard still
        // empty.
        c.ao_escolher(item.id);
        tarefas.drenar();
        shell.rodar_postadas();
        // The bridge refers to tarefas, which dies at the end of this pass, so the bridge goes
        // first.
        contexto->serial.reset();
        // One record of the five is enough: a window request, a script, an autostart request, an
        // exit or a copied text.
        EXPECT_FALSE(janela().pedidos.empty() && janela().scripts.empty() && autostart.pedidos.empty() &&
                     shell.saidas.empty() && copiados.empty());
    }
}

TEST_F(Bandeja, AoLigarAlternaEMarcaSoQuandoAMudancaDaCerto) {
    auto c = construir();
    autostart.registrado = true;
    c.ao_escolher("ao-ligar");
    EXPECT_FALSE(*autostart.registrado);
    autostart.registrado.reset();  // unreadable counts as not registered: it enables
    c.ao_escolher("ao-ligar");
    // Registered, so the first choice asked for false; unreadable, so the second asked for true.
    EXPECT_EQ(autostart.pedidos, (std::vector<bool>{false, true}));
    autostart.falha = "Permission denied (os error 13)";
    c.ao_escolher("ao-ligar");
    using Marcas = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(bandeja->marcas, (Marcas{{"ao-ligar", false}, {"ao-ligar", true}}))
        << "a failed change marks nothing";
}

TEST_F(Bandeja, MarcaSegueDefinirAutostartDeQualquerOrigem) {
    EXPECT_TRUE(definir_autostart(*contexto, true).ok());  // before the tray: no slot, no crash
    construir();
    EXPECT_TRUE(definir_autostart(*contexto, false).ok());
    autostart.falha = "falhou";
    EXPECT_FALSE(definir_autostart(*contexto, true).ok());
    // One mark from three calls: the first came before the tray existed and the last failed.
    ASSERT_EQ(bandeja->marcas.size(), 1u);
    EXPECT_EQ(bandeja->marcas[0], (std::pair<std::string, bool>{"ao-ligar", false}));
}

TEST_F(Bandeja, AcoesDoMenu) {
    auto c = construir();
    const std::vector<std::string> frente{"mostrar", "desminimizar", "focar"};

    c.ao_escolher("abrir");
    EXPECT_EQ(janela().pedidos, frente);

    janela().pedidos.clear();
    janela().endereco = "https://pdv.zozoza.com.br/computador";
    c.ao_escolher("recarregar");
    EXPECT_TRUE(janela().scripts.empty()) << "a hung page would never run a reload script";
    EXPECT_EQ(janela().pedidos, (std::vector<std::string>{"recarregar", "mostrar", "desminimizar", "focar"}));

    janela().pedidos.clear();
    // The same entry toggles: the first choice enters full screen, the second leaves it, and both
    // bring the window forward afterwards.
    c.ao_escolher("tela-cheia");
    c.ao_escolher("tela-cheia");
    EXPECT_EQ(janela().pedidos,
              (std::vector<std::string>{"tela cheia", "mostrar", "desminimizar", "focar",
                                        "sair da tela cheia", "mostrar", "desminimizar", "focar"}));

    janela().pedidos.clear();
    janela().scripts.clear();
    // Ids are matched exactly, so "Abrir" is not "abrir"; the version's id, an empty one and an
    // unknown one are ignored as well.
    for (const char* nada : {"versao", "Abrir", "", "desconhecido"}) c.ao_escolher(nada);
    EXPECT_TRUE(janela().pedidos.empty());
    EXPECT_TRUE(janela().scripts.empty());
    EXPECT_TRUE(shell.saidas.empty());

    c.ao_escolher("sair");
    EXPECT_EQ(shell.saidas, std::vector<int>{0});
}

TEST_F(Bandeja, AjudaEDesconectarConformeAPagina) {
    auto c = construir();
    janela().endereco = "zozoza://app/index.html";
    c.ao_escolher("desconectar");
    EXPECT_TRUE(janela().scripts.empty()) << "on the start page it only brings the window forward";
    // The three are show, unminimise and focus.
    EXPECT_EQ(janela().pedidos.size(), 3u);
    c.ao_escolher("ajuda");
    // The start page gets a mail link made from config.email_suporte, with the space of the
    // subject written as %20. The PDV web, below, gets an event to handle itself.
    EXPECT_EQ(janela().scripts,
              std::vector<std::string>{
                  "window.location.href = 'mailto:suporte@zozoza.com.br?subject=Zozoza%20PDV'"});

    janela().scripts.clear();
    janela().endereco = "https://pdv.zozoza.com.br/computador";
    c.ao_escolher("ajuda");
    c.ao_escolher("desconectar");
    EXPECT_EQ(janela().scripts,
              (std::vector<std::string>{
                  "window.dispatchEvent(new CustomEvent('zozoza-pdv-app', { detail: 'ajuda' }))",
                  "window.dispatchEvent(new CustomEvent('zozoza-pdv-app', { detail: 'desconectar' }))"}));

    shell.janela_main.reset();
    c.ao_escolher("ajuda");  // no window: nothing, no crash
    c.ao_escolher("recarregar");
}

TEST_F(Bandeja, CopiaORelatorioFeitoNumTrabalhadorParaAAreaDeTransferencia) {
    auto c = construir();
    const auto laco = std::this_thread::get_id();
    // Optional, so that a report never made is told apart from one made on the wrong thread.
    std::optional<std::thread::id> feito_em;
    std::vector<std::string> copiados;
    contexto->relatorio_suporte = [&] {
        feito_em = std::this_thread::get_id();
        return std::string("program: Zozoza PDV\n");
    };
    // Captured by reference: changing it later changes what the clipboard answers from then on.
    Status resposta = sucesso();
    contexto->copiar_texto = [&](const std::string& texto) {
        copiados.push_back(texto);
        return resposta;
    };
    // The report is made on the serial bridge's workers, which the owner builds.
    DispositivosFalsos dispositivos;
    serial::RegistroPortas portas{dispositivos};
    {
        // The inner block ends these workers before the second half starts its own.
        Tarefas tarefas;
        contexto->serial.emplace(PartesSerial{tarefas, portas, dispositivos});
        c.ao_escolher("copiar-relatorio");
        tarefas.drenar();
        shell.rodar_postadas();
        contexto->serial.reset();
    }
    EXPECT_EQ(copiados, std::vector<std::string>{"program: Zozoza PDV\n"});
    ASSERT_TRUE(feito_em);
    EXPECT_NE(*feito_em, laco) << "the report lists the ports and reads the log: never on the loop";
    EXPECT_TRUE(janela().pedidos.empty()) << "the window stays where it is";

    // A refusal is told in the log (standard error), once a minute at most, as every kind is.
    resposta = erro("no display, so no clipboard");
    Tarefas tarefas;
    contexto->serial.emplace(PartesSerial{tarefas, portas, dispositivos});
    ::testing::internal::CaptureStderr();
    c.ao_escolher("copiar-relatorio");
    tarefas.drenar();
    shell.rodar_postadas();
    // This ends the capture and returns everything written since it began, so the exact comparison
    // also rules out any further line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[suporte] the support report could not be copied: no display, so no clipboard\n");
    // tarefas is a local and dies before the fixture's context, so the bridge that refers to it is
    // dropped here.
    contexto->serial.reset();
}

}  // namespace
}  // namespace zozoza
