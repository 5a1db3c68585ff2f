// The serial rows of the command table: decoding on the caller's thread, the body on a worker, the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "falsos.hpp"
#include "nucleo/ponte/comandos.hpp"
#include "nucleo/tarefas.hpp"
#include "serial_falso.hpp"

namespace zozoza {
namespace {

using namespace teste;

// Takes the serial commands from the page's call to a fake device and back. chamar sends a call as
// the PDV web would, tratar_chamada checks and decodes it, a worker does the port's work through
// the registry, and the answer's JSON is compared. The tests also look at the device's side,
// usually named balanca, to see what was opened, written or set, since refused arguments must
// leave it untouched. Workers share that object with the test, which takes its trava to reach the
// framing, the input lines and the signal requests.
constexpr const char* PDV = "https://pdv.zozoza.com.br";

// A refusal's text, out of its JSON string.
std::string texto_de(const plataforma::Resposta& r) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // is no string, so the raw answer is returned and shows up in the failure message.
    auto valor = nlohmann::json::parse(r.json, nullptr, false);
    return valor.is_string() ? valor.get<std::string>() : r.json;
}

// The context comes last among the members, so it is destroyed first, while the workers, registry
// and devices its bridge refers to are still there.
class ComandosSerial : public ::testing::Test {
protected:
    void SetUp() override {
        config.origem_pdv = PDV;
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        contexto->serial.emplace(PartesSerial{tarefas, portas, dispositivos});
    }

    // Calls from the PDV web and waits for the answer, which may come from another thread.
    plataforma::Resposta chamar(const std::string& comando, const std::string& args) {
        // Shared with the callback because the worker may still be inside set_value when get
        // returns here; a promise on this stack could be gone by then. It takes one value, so a
        // second answer would throw.
        auto prometida = std::make_shared<std::promise<plataforma::Resposta>>();
        auto resposta = prometida->get_future();
        tratar_chamada(*contexto, {PDV, "main", comando, args},
                       [prometida](plataforma::Resposta r) { prometida->set_value(std::move(r)); });
        EXPECT_EQ(resposta.wait_for(std::chrono::seconds(5)), std::future_status::ready) << comando;
        return resposta.get();
    }

    ShellFalso shell;
    AutostartFalso autostart;
    Configuracao config;
    DispositivosFalsos dispositivos;
    serial::RegistroPortas portas{dispositivos};
    Tarefas tarefas;
    std::optional<Contexto> contexto;
};

TEST_F(ComandosSerial, AbrirEscreverLerFecharPelaPonte) {
    auto& balanca = dispositivos.criar("/dev/ttyUSB0");
    auto chamador = std::this_thread::get_id();
    std::thread::id respondeu;
    // Called directly rather than through chamar, whose future hides which thread answered.
    tratar_chamada(*contexto, {PDV, "main", "serial_abrir", R"({"nome":"/dev/ttyUSB0","velocidade":9600})"},
                   [&](plataforma::Resposta) { respondeu = std::this_thread::get_id(); });
    // Waits for the open to finish, so respondeu is written before it is read below.
    tarefas.drenar();
    EXPECT_NE(respondeu, chamador) << "the open ran on a worker";
    // The first workers have been drained, so the bridge is made anew on others. The registry is
    // the same one, which is why the port is still open for the calls that follow.
    Tarefas outras;
    contexto->serial.emplace(PartesSerial{outras, portas, dispositivos});
    EXPECT_EQ(chamar("serial_ler", R"({"nome":"/dev/ttyUSB0"})").json, "[]");
    EXPECT_EQ(chamar("serial_escrever", R"({"nome":"/dev/ttyUSB0","dados":[5]})").json, "null");
    EXPECT_EQ(balanca.escrito, std::vector<std::uint8_t>{5});
    balanca.enviar({2, 48, 49, 3});
    std::string lido;
    // Bytes reach the reader some time after enviar, so this polls, for about a second at most
    // (100 tries of 10 ms). An empty read, "[]", is two characters long and would end the loop,
    // hence the clear.
    for (int i = 0; i < 100 && lido.size() < 2; ++i) {
        lido = chamar("serial_ler", R"({"nome":"/dev/ttyUSB0"})").json;
        if (lido == "[]") lido.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(lido, "[2,48,49,3]");
    EXPECT_EQ(chamar("serial_fechar", R"({"nome":"/dev/ttyUSB0"})").json, "null");
    // Closing has to give the device back, not just forget the name.
    EXPECT_EQ(balanca.handles(), 0);
    auto fechada = chamar("serial_ler", R"({"nome":"/dev/ttyUSB0"})");
    EXPECT_FALSE(fechada.ok);
    EXPECT_EQ(fechada.json, "\"Porta fechada.\"");
    // Closing a closed port succeeds, while reading one, above, is an error.
    EXPECT_EQ(chamar("serial_fechar", R"({"nome":"/dev/ttyUSB0"})").json, "null");
    auto inexistente = chamar("serial_abrir", R"({"nome":"/dev/ttyUSB9","velocidade":9600})");
    EXPECT_FALSE(inexistente.ok);
    EXPECT_EQ(inexistente.json, "\"No such file or directory (os error 2)\"");
}

TEST_F(ComandosSerial, ArgumentosRuinsSaoRecusadosSemTocarNaPorta) {
    auto& balanca = dispositivos.criar("COM3");
    // Each call has one thing wrong: a fraction, a sign, a type, a missing key or a value one past
    // its range. 4294967296 is 2^32, one more than 32 bits hold, and 256 is one more than a byte
    // holds.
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
        // rfind from position 0 can only match at the start, so this is a prefix test; the opening
        // quote belongs to the JSON string.
        EXPECT_EQ(r.json.rfind("\"invalid args `", 0), 0u) << comando << " " << args << ": " << r.json;
    }
    EXPECT_EQ(
        chamar("serial_ler", R"({})").json,
        "\"invalid args `nome` for command `serial_ler`: command serial_ler missing required key nome\"");
    EXPECT_EQ(balanca.handles(), 0) << "nothing was opened";
    // The largest 32-bit value is still accepted, which puts the limit exactly between this and
    // the refused 4294967296.
    ASSERT_EQ(chamar("serial_abrir", R"({"nome":"COM3","velocidade":4294967295})").json, "null");
    // One bad byte refuses the whole list: the 7 before it is valid, yet must not be sent.
    EXPECT_FALSE(chamar("serial_escrever", R"({"nome":"COM3","dados":[7,256]})").ok);
    EXPECT_TRUE(balanca.escrito.empty()) << "nothing was written";
}

TEST_F(ComandosSerial, EnquadramentoChegaAoDispositivo) {
    using plataforma::ControleFluxo;
    using plataforma::Paridade;
    auto& balanca = dispositivos.criar("COM3");
    struct Caso {
        const char* opcoes;
        plataforma::Enquadramento esperado;
    };
    // No options at all means 8 data bits, no parity, 1 stop bit and no flow control, and null
    // counts as not given. The cases open the same port again without closing it, so each new
    // framing must replace the one before.
    const Caso casos[] = {
        {"", {8, Paridade::nenhuma, 1, ControleFluxo::nenhum}},
        {R"(,"bitsDados":null,"paridade":null,"bitsParada":null,"controleFluxo":null)", {}},
        {R"(,"bitsDados":7,"paridade":"par")", {7, Paridade::par, 1, ControleFluxo::nenhum}},
        {R"(,"bitsDados":5,"paridade":"impar","bitsParada":2,"controleFluxo":"rtscts")",
         {5, Paridade::impar, 2, ControleFluxo::rtscts}},
        {R"(,"bitsDados":6,"paridade":"nenhuma","bitsParada":1,"controleFluxo":"nenhum")",
         {6, Paridade::nenhuma, 1, ControleFluxo::nenhum}},
    };
    for (const auto& c : casos) {
        // The options are spliced in after the speed, so each starts with a comma: the third case
        // gives {"nome":"COM3","velocidade":9600,"bitsDados":7,"paridade":"par"}.
        const auto args = std::string(R"({"nome":"COM3","velocidade":9600)") + c.opcoes + "}";
        ASSERT_EQ(chamar("serial_abrir", args).json, "null") << args;
        // Held to the end of the pass, since the device's fields are shared with the worker
        // threads.
        std::lock_guard t(balanca.trava);
        const auto& e = balanca.enquadramento;
        EXPECT_EQ(e.bits_dados, c.esperado.bits_dados) << args;
        EXPECT_EQ(e.paridade, c.esperado.paridade) << args;
        EXPECT_EQ(e.bits_parada, c.esperado.bits_parada) << args;
        EXPECT_EQ(e.controle_fluxo, c.esperado.controle_fluxo) << args;
    }
}

// A bad framing value or a misspelt option is refused, naming it, and nothing is opened.
TEST_F(ComandosSerial, EnquadramentoRuimERecusadoSemAbrir) {
    auto& balanca = dispositivos.criar("COM3");
    // The texts are prefixes, so those ending in "expected " check only which option was blamed.
    // The cases cover numbers out of range, fractions, wrong types, a word in the wrong case
    // ("Par") and a key that does not exist.
    const std::pair<const char*, const char*> casos[] = {
        {R"("bitsDados":9)", "`bitsDados` for command `serial_abrir`: expected 5, 6, 7 or 8, found number 9"},
        {R"("bitsDados":7.5)",
         "`bitsDados` for command `serial_abrir`: expected 5, 6, 7 or 8, found number 7.5"},
        {R"("bitsDados":"7")",
         "`bitsDados` for command `serial_abrir`: expected 5, 6, 7 or 8, found string \"7\""},
        {R"("bitsParada":0)", "`bitsParada` for command `serial_abrir`: expected 1 or 2, found number 0"},
        {R"("bitsParada":1.5)", "`bitsParada` for command `serial_abrir`: expected 1 or 2, found number 1.5"},
        {R"("paridade":"even")",
         "`paridade` for command `serial_abrir`: expected \"nenhuma\", \"par\" or \"impar\", found string "
         "\"even\""},
        {R"("paridade":"Par")", "`paridade` for command `serial_abrir`: expected "},
        {R"("controleFluxo":true)",
         "`controleFluxo` for command `serial_abrir`: expected \"nenhum\" or \"rtscts\", found boolean true"},
        {R"("controleFluxo":"xonxoff")", "`controleFluxo` for command `serial_abrir`: expected "},
        {R"("parity":"none")",
         "`parity` for command `serial_abrir`: command serial_abrir takes no key parity (it takes nome, "
         "velocidade, bitsDados, paridade, bitsParada or controleFluxo)"},
    };
    for (const auto& [opcao, texto] : casos) {
        const auto args = std::string(R"({"nome":"COM3","velocidade":9600,)") + opcao + "}";
        auto r = chamar("serial_abrir", args);
        EXPECT_FALSE(r.ok) << args;
        // Compared after decoding, since the raw JSON has the quotes inside the message escaped.
        EXPECT_TRUE(texto_de(r).starts_with("invalid args " + std::string(texto))) << args << ": " << r.json;
    }
    EXPECT_EQ(balanca.handles(), 0) << "nothing was opened";
}

TEST_F(ComandosSerial, SinaisDefinemAsLinhasELeemAsEntradas) {
    auto& balanca = dispositivos.criar("COM3");
    // Refused before it reaches the device, so it is not among the three requests counted below.
    EXPECT_EQ(chamar("serial_sinais", R"({"nome":"COM3","dtr":true})").json, "\"Porta fechada.\"");
    ASSERT_EQ(chamar("serial_abrir", R"({"nome":"COM3","velocidade":9600})").json, "null");
    {
        std::lock_guard t(balanca.trava);
        // In the order cts, dsr, dcd, ri, as the answer below shows.
        balanca.entradas = {true, true, false, true};
    }
    EXPECT_EQ(chamar("serial_sinais", R"({"nome":"COM3","dtr":true,"rts":false,"break":null})").json,
              R"({"cts":true,"dsr":true,"dcd":false,"ri":true})");
    EXPECT_EQ(chamar("serial_sinais", R"({"nome":"COM3"})").json,
              R"({"cts":true,"dsr":true,"dcd":false,"ri":true})")
        << "only reading";
    EXPECT_EQ(chamar("serial_sinais", R"({"nome":"COM3","break":true})").ok, true);
    {
        std::lock_guard t(balanca.trava);
        // One for each call made while the port was open, the one that only read included.
        ASSERT_EQ(balanca.pedidos_sinais.size(), 3u);
        const auto& p = balanca.pedidos_sinais;
        EXPECT_EQ(p[0].dtr, std::optional<bool>(true));
        EXPECT_EQ(p[0].rts, std::optional<bool>(false));
        EXPECT_FALSE(p[0].quebra) << "null leaves the break as it is";
        // A key left out arrives as an empty optional. This tests presence, not value: a line
        // asked to go low, like rts in the first request, still counts as given.
        EXPECT_FALSE(p[1].dtr || p[1].rts || p[1].quebra);
        EXPECT_EQ(p[2].quebra, std::optional<bool>(true));
        balanca.recusar_sinais = "Inappropriate ioctl for device (os error 25)";
    }
    // The arguments are good here, so the error is the device's own text, passed on without the
    // "invalid args" prefix.
    auto recusa = chamar("serial_sinais", R"({"nome":"COM3","rts":true})");
    EXPECT_FALSE(recusa.ok);
    EXPECT_EQ(recusa.json, "\"Inappropriate ioctl for device (os error 25)\"");
    const std::pair<const char*, const char*> ruins[] = {
        {R"({"dtr":true})",
         "`nome` for command `serial_sinais`: command serial_sinais missing required key nome"},
        {R"({"nome":"COM3","dtr":1})",
         "`dtr` for command `serial_sinais`: expected a boolean or null, found number 1"},
        {R"({"nome":"COM3","rts":"true"})", "`rts` for command `serial_sinais`: expected a boolean or null"},
        {R"({"nome":"COM3","break":[]})", "`break` for command `serial_sinais`: expected a boolean or null"},
        {R"({"nome":"COM3","brk":true})",
         "`brk` for command `serial_sinais`: command serial_sinais takes no key brk"},
    };
    for (const auto& [args, texto] : ruins) {
        auto r = chamar("serial_sinais", args);
        EXPECT_FALSE(r.ok) << args;
        EXPECT_TRUE(texto_de(r).starts_with("invalid args " + std::string(texto))) << args << ": " << r.json;
    }
    // Still three: neither the request the device refused nor the badly formed ones left a record.
    std::lock_guard t(balanca.trava);
    EXPECT_EQ(balanca.pedidos_sinais.size(), 3u) << "nothing more reached the device";
}

TEST_F(ComandosSerial, AppInfoOfereceOsComandosSeriais) {
    auto info = nlohmann::json::parse(chamar("app_info", "{}").json);
    const auto comandos = info["comandos"].get<std::vector<std::string>>();
    for (const char* nome :
         {"serial_portas", "serial_abrir", "serial_ler", "serial_escrever", "serial_fechar", "serial_sinais"})
        EXPECT_NE(std::find(comandos.begin(), comandos.end(), nome), comandos.end()) << nome;
    // The calls come from the PDV web, and this command is for the start page only.
    EXPECT_EQ(std::find(comandos.begin(), comandos.end(), "lembrado"), comandos.end());
}

TEST_F(ComandosSerial, PortasListaSoUsbOuPassaOErro) {
    plataforma::InfoPorta usb;
    usb.nome = "/dev/ttyUSB0";
    usb.tipo = plataforma::TipoPorta::usb;
    usb.id_fabricante = 0x0403;
    usb.id_produto = 0x6001;
    plataforma::InfoPorta embutida;
    embutida.nome = "/dev/ttyS0";
    // The built-in port comes first and keeps its default type, so it is the type and not the
    // position that leaves it out.
    dispositivos.lista = {embutida, usb};
    // The ids are written in decimal: 0x0403 is 1027 and 0x6001 is 24577. No product name was set,
    // so it is null rather than missing.
    EXPECT_EQ(chamar("serial_portas", "{}").json,
              R"([{"nome":"/dev/ttyUSB0","usbVendorId":1027,"usbProductId":24577,"produto":null}])");
    // A failed listing must not look like an empty one: the page gets the error, not [].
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
    // Checked before draining: the refusal is given on the caller's thread, with no worker
    // involved.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->json, "\"Command serial_abrir not allowed by ACL\"");
    // Lets any work queued by mistake run, so that the handle count below would show it.
    tarefas.drenar();
    EXPECT_EQ(balanca.handles(), 0);
}

}  // namespace
}  // namespace zozoza
