// The tray's menu model, its event handler and the ao-ligar mark that follows start at logon.
#include <gtest/gtest.h>

#include <thread>

#include "falsos.hpp"
#include "main/ao_ligar.hpp"
#include "main/menu_bandeja.hpp"
#include "main/recuperacao.hpp"
#include "main/tarefas.hpp"

namespace zozoza {
namespace {

using namespace teste;
using plataforma::TipoItem;

constexpr const char* PDV = "https://pdv.zozoza.com.br";

TEST(MenuBandeja, EntradasNaOrdem) {
    struct Esperado {
        const char* id;
        TipoItem tipo;
        const char* rotulo;
        bool habilitado;
    };
    const Esperado esperado[] = {
        {"abrir", TipoItem::normal, "Abrir o Zozoza PDV", true},
        {"recarregar", TipoItem::normal, "Recarregar o PDV", true},
        {"tela-cheia", TipoItem::normal, "Tela cheia (F11)", true},
        {"ao-ligar", TipoItem::marcavel, "Abrir ao ligar o computador", true},
        {"ajuda", TipoItem::normal, "Pedir ajuda", true},
        {"copiar-relatorio", TipoItem::normal, "Copiar relatório para o suporte", true},
        {"", TipoItem::separador, "", true},
        {"desconectar", TipoItem::normal, "Desconectar este computador", true},
        {"sair", TipoItem::normal, "Sair do Zozoza PDV", true},
        {"", TipoItem::separador, "", true},
        {"versao", TipoItem::normal, "Versão 0.1.1", false},
    };
    const auto menu = menu_bandeja(false);
    ASSERT_EQ(menu.size(), std::size(esperado));
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].id, esperado[i].id) << i;
        EXPECT_EQ(menu[i].tipo, esperado[i].tipo) << i;
        EXPECT_EQ(menu[i].rotulo, esperado[i].rotulo) << i;
        EXPECT_EQ(menu[i].habilitado, esperado[i].habilitado) << i;
        EXPECT_FALSE(menu[i].marcado) << i;
    }
    EXPECT_TRUE(menu_bandeja(true)[3].marcado);
}

class Bandeja : public ::testing::Test {
protected:
    void SetUp() override {
        Configuracao config;
        config.origem_pdv = PDV;
        config.email_suporte = "suporte@zozoza.com.br";
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        contexto->recuperacao = std::make_shared<Recuperacao>();
        shell.janela_main.emplace();
    }
    // Builds the tray through a fake facility; returns what the facility was given.
    plataforma::ConfigBandeja construir() {
        auto feita = criar_bandeja(*contexto, [this](plataforma::ConfigBandeja c) {
            recebida = std::move(c);
            auto b = std::make_unique<BandejaFalsa>();
            bandeja = b.get();
            return Resultado<std::unique_ptr<plataforma::Bandeja>>(std::move(b));
        });
        EXPECT_TRUE(feita.ok());
        if (feita) dona = std::move(*feita);
        return recebida;
    }
    JanelaFalsa& janela() { return *shell.janela_main; }

    ShellFalso shell;
    AutostartFalso autostart;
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
    EXPECT_TRUE(c.itens[3].marcado);
    ASSERT_TRUE(contexto->item_ao_ligar);

    autostart.registrado.reset();  // unreadable at start-up: unchecked, built all the same
    EXPECT_FALSE(construir().itens[3].marcado);
}

TEST_F(Bandeja, AoLigarAlternaEMarcaSoQuandoAMudancaDaCerto) {
    auto c = construir();
    autostart.registrado = true;
    c.ao_escolher("ao-ligar");
    EXPECT_FALSE(*autostart.registrado);
    autostart.registrado.reset();  // unreadable counts as not registered: it enables
    c.ao_escolher("ao-ligar");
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
    c.ao_escolher("tela-cheia");
    c.ao_escolher("tela-cheia");
    EXPECT_EQ(janela().pedidos,
              (std::vector<std::string>{"tela cheia", "mostrar", "desminimizar", "focar",
                                        "sair da tela cheia", "mostrar", "desminimizar", "focar"}));

    janela().pedidos.clear();
    janela().scripts.clear();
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
    EXPECT_EQ(janela().pedidos.size(), 3u);
    c.ao_escolher("ajuda");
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
    std::optional<std::thread::id> feito_em;
    std::vector<std::string> copiados;
    contexto->relatorio_suporte = [&] {
        feito_em = std::this_thread::get_id();
        return std::string("program: Zozoza PDV\n");
    };
    Status resposta = sucesso();
    contexto->copiar_texto = [&](const std::string& texto) {
        copiados.push_back(texto);
        return resposta;
    };
    {
        Tarefas tarefas;
        contexto->tarefas = &tarefas;
        c.ao_escolher("copiar-relatorio");
        tarefas.drenar();
        contexto->tarefas = nullptr;
    }
    EXPECT_EQ(copiados, std::vector<std::string>{"program: Zozoza PDV\n"});
    ASSERT_TRUE(feito_em);
    EXPECT_NE(*feito_em, laco) << "the report lists the ports and reads the log: never on the loop";
    EXPECT_TRUE(janela().pedidos.empty()) << "the window stays where it is";

    // A refusal is told in the log (standard error), once a minute at most, as every kind is.
    resposta = erro("no display, so no clipboard");
    Tarefas tarefas;
    contexto->tarefas = &tarefas;
    ::testing::internal::CaptureStderr();
    c.ao_escolher("copiar-relatorio");
    tarefas.drenar();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[suporte] the support report could not be copied: no display, so no clipboard\n");
    contexto->tarefas = nullptr;
}

}  // namespace
}  // namespace zozoza
