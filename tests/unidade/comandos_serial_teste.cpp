// The serial rows of the command table: decoding on the caller's thread, the body on a worker, the answer.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "falsos.hpp"
#include "main/comandos.hpp"
#include "main/tarefas.hpp"
#include "serial_falso.hpp"

namespace zozoza {
namespace {

using namespace teste;

constexpr const char* PDV = "https://pdv.zozoza.com.br";

class ComandosSerial : public ::testing::Test {
protected:
    void SetUp() override {
        Configuracao config;
        config.origem_pdv = PDV;
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        contexto->tarefas = &tarefas;
        contexto->portas = &portas;
        contexto->dispositivos_serial = &dispositivos;
    }

    // Calls from the PDV web and waits for the answer, which may come from another thread.
    plataforma::Resposta chamar(const std::string& comando, const std::string& args) {
        auto prometida = std::make_shared<std::promise<plataforma::Resposta>>();
        auto resposta = prometida->get_future();
        tratar_chamada(*contexto, {PDV, "main", comando, args},
                       [prometida](plataforma::Resposta r) { prometida->set_value(std::move(r)); });
        EXPECT_EQ(resposta.wait_for(std::chrono::seconds(5)), std::future_status::ready) << comando;
        return resposta.get();
    }

    ShellFalso shell;
    AutostartFalso autostart;
    DispositivosFalsos dispositivos;
    serial::RegistroPortas portas{dispositivos};
    Tarefas tarefas;
    std::optional<Contexto> contexto;
};

TEST_F(ComandosSerial, AbrirEscreverLerFecharPelaPonte) {
    auto& balanca = dispositivos.criar("/dev/ttyUSB0");
    auto chamador = std::this_thread::get_id();
    std::thread::id respondeu;
    tratar_chamada(*contexto, {PDV, "main", "serial_abrir", R"({"nome":"/dev/ttyUSB0","velocidade":9600})"},
                   [&](plataforma::Resposta) { respondeu = std::this_thread::get_id(); });
    tarefas.drenar();
    EXPECT_NE(respondeu, chamador) << "the open ran on a worker";
    Tarefas outras;
    contexto->tarefas = &outras;
    EXPECT_EQ(chamar("serial_ler", R"({"nome":"/dev/ttyUSB0"})").json, "[]");
    EXPECT_EQ(chamar("serial_escrever", R"({"nome":"/dev/ttyUSB0","dados":[5]})").json, "null");
    EXPECT_EQ(balanca.escrito, std::vector<std::uint8_t>{5});
    balanca.enviar({2, 48, 49, 3});
    std::string lido;
    for (int i = 0; i < 100 && lido.size() < 2; ++i) {
        lido = chamar("serial_ler", R"({"nome":"/dev/ttyUSB0"})").json;
        if (lido == "[]") lido.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(lido, "[2,48,49,3]");
    EXPECT_EQ(chamar("serial_fechar", R"({"nome":"/dev/ttyUSB0"})").json, "null");
    EXPECT_EQ(balanca.handles(), 0);
    auto fechada = chamar("serial_ler", R"({"nome":"/dev/ttyUSB0"})");
    EXPECT_FALSE(fechada.ok);
    EXPECT_EQ(fechada.json, "\"Porta fechada.\"");
    EXPECT_EQ(chamar("serial_fechar", R"({"nome":"/dev/ttyUSB0"})").json, "null");
    auto inexistente = chamar("serial_abrir", R"({"nome":"/dev/ttyUSB9","velocidade":9600})");
    EXPECT_FALSE(inexistente.ok);
    EXPECT_EQ(inexistente.json, "\"No such file or directory (os error 2)\"");
}

TEST_F(ComandosSerial, ArgumentosRuinsSaoRecusadosSemTocarNaPorta) {
    auto& balanca = dispositivos.criar("COM3");
    const std::pair<const char*, const char*> casos[] = {
        {"serial_abrir", R"({"nome":"COM3","velocidade":9600.5})"},
        {"serial_abrir", R"({"nome":"COM3","velocidade":-1})"},
        {"serial_abrir", R"({"nome":"COM3","velocidade":"9600"})"},
        {"serial_abrir", R"({"nome":"COM3","velocidade":4294967296})"},
        {"serial_abrir", R"({"velocidade":9600})"},
        {"serial_escrever", R"({"nome":"COM3","dados":[1,256]})"},
        {"serial_escrever", R"({"nome":"COM3","dados":[-1]})"},
        {"serial_escrever", R"({"nome":"COM3","dados":[1.5]})"},
        {"serial_escrever", R"({"nome":"COM3","dados":"AQI="})"},
        {"serial_ler", R"({})"},
        {"serial_fechar", R"({"nome":3})"},
    };
    for (const auto& [comando, args] : casos) {
        auto r = chamar(comando, args);
        EXPECT_FALSE(r.ok) << comando << " " << args;
        EXPECT_EQ(r.json.rfind("\"invalid args `", 0), 0u) << comando << " " << args << ": " << r.json;
    }
    EXPECT_EQ(
        chamar("serial_ler", R"({})").json,
        "\"invalid args `nome` for command `serial_ler`: command serial_ler missing required key nome\"");
    EXPECT_EQ(balanca.handles(), 0) << "nothing was opened";
    ASSERT_EQ(chamar("serial_abrir", R"({"nome":"COM3","velocidade":4294967295})").json, "null");
    EXPECT_FALSE(chamar("serial_escrever", R"({"nome":"COM3","dados":[7,256]})").ok);
    EXPECT_TRUE(balanca.escrito.empty()) << "nothing was written";
}

TEST_F(ComandosSerial, PortasListaSoUsbOuPassaOErro) {
    plataforma::InfoPorta usb;
    usb.nome = "/dev/ttyUSB0";
    usb.tipo = plataforma::TipoPorta::usb;
    usb.id_fabricante = 0x0403;
    usb.id_produto = 0x6001;
    plataforma::InfoPorta embutida;
    embutida.nome = "/dev/ttyS0";
    dispositivos.lista = {embutida, usb};
    EXPECT_EQ(chamar("serial_portas", "{}").json,
              R"([{"nome":"/dev/ttyUSB0","usbVendorId":1027,"usbProductId":24577,"produto":null}])");
    dispositivos.falha_ao_listar = "Permission denied (os error 13)";
    auto r = chamar("serial_portas", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, "\"Permission denied (os error 13)\"");
}

TEST_F(ComandosSerial, OutraOrigemNaoAlcancaAsPortas) {
    auto& balanca = dispositivos.criar("COM3");
    std::optional<plataforma::Resposta> r;
    tratar_chamada(*contexto,
                   {"https://outra.example", "main", "serial_abrir", R"({"nome":"COM3","velocidade":9600})"},
                   [&](plataforma::Resposta x) { r = x; });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->json, "\"Command serial_abrir not allowed by ACL\"");
    tarefas.drenar();
    EXPECT_EQ(balanca.handles(), 0);
}

}  // namespace
}  // namespace zozoza
