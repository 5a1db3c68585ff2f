// The port registry against a scripted device: buffering, hang-up, closing that frees the device, names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <numeric>
#include <thread>

#include "serial/registro.hpp"
#include "serial_falso.hpp"

namespace zozoza::serial {
namespace {

using namespace std::chrono_literals;
using teste::DispositivosFalsos;
using Bytes = std::vector<std::uint8_t>;

// Runs RegistroPortas against in-memory devices that each test scripts by name, then checks what
// its calls answer and how many handles the device still counts. An open port accounts for two
// handles, one held by its reader and one kept for writing, so the count tells which side has let
// go. Bytes arrive through the reader at its own pace, so the helpers wait on the device's state
// or poll `ler` before a test judges the result. Tests about blocking hold a write inside the
// device and run it on another thread, so the order of events does not hang on timing.
class Registro : public ::testing::Test {
protected:
    // Reads until `n` bytes came or two seconds passed.
    Bytes colher(const std::string& nome, std::size_t n) {
        Bytes tudo;
        auto limite = std::chrono::steady_clock::now() + 2s;
        // `ler` may answer with nothing or with several bytes at once, so the result can be
        // shorter than `n` at the deadline, or longer than `n` if the last read brought extra.
        while (tudo.size() < n && std::chrono::steady_clock::now() < limite) {
            auto r = registro.ler(nome);
            if (!r) break;
            tudo.insert(tudo.end(), r->begin(), r->end());
            std::this_thread::sleep_for(5ms);
        }
        return tudo;
    }
    // Reads until the port says it is closed (its reader ended), for at most twenty seconds; what came
    // meanwhile goes to `lido`. The reader closes its handle before it says it has ended, so a read
    // right after the handle went may still find the port open.
    bool esperar_fechada(const std::string& nome, Bytes* lido = nullptr) {
        for (int i = 0; i < 4000; ++i) {
            auto r = registro.ler(nome);
            // Any error ends the wait, but only PORTA_FECHADA counts as the expected end; another
            // error gives false, just as running out of turns does.
            if (!r) return r.erro() == PORTA_FECHADA;
            if (lido) lido->insert(lido->end(), r->begin(), r->end());
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Until the device has `n` handles open (its reader ended or joined); a guard, not a timing.
    static void esperar_handles(teste::DispositivoFalso& d, int n) {
        // Gives up silently after 4000 turns of 5 ms, about 20 s, so a test that depends on the
        // count must still check it afterwards.
        for (int i = 0; i < 4000 && d.handles() != n; ++i) std::this_thread::sleep_for(5ms);
    }
    // Waits for the reader to have taken and stored everything the device had to send: the read after
    // the one that emptied the device begins only once that one's bytes are stored.
    static void esperar_entrada_lida(teste::DispositivoFalso& d) {
        std::unique_lock t(d.trava);
        d.chegou.wait(t, [&] { return d.entrada.empty(); });
        // The count is taken under the same lock that saw the input empty. There is no time limit
        // here: call this only while the port is open and its reader is still reading, or the
        // second wait never ends.
        const int antes = d.leituras;
        d.chegou.wait(t, [&] { return d.leituras > antes; });
    }

    DispositivosFalsos dispositivos;
    // Declared after `dispositivos`, from which it is built: members are destroyed in reverse
    // order, so the registry goes while the devices still exist.
    RegistroPortas registro{dispositivos};
};

TEST_F(Registro, LerLogoAposAbrirDaVazioENomeDesconhecidoEstaFechado) {
    dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    auto r = registro.ler("COM3");
    ASSERT_TRUE(r.ok());
    // An open port with nothing received answers success with no bytes; only the error tells a
    // caller that the port is closed.
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(registro.ler("COM4").erro(), PORTA_FECHADA);
    EXPECT_EQ(registro.escrever("COM4", {1}).erro(), PORTA_FECHADA);
    registro.fechar("COM4");  // nothing to do, no failure
    registro.fechar("COM3");
    EXPECT_EQ(registro.ler("COM3").erro(), PORTA_FECHADA);
}

TEST_F(Registro, GuardaOsBytesEmOrdemEDescartaOsMaisAntigosAlemDe4096) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    Bytes enviados(5000);
    // The pattern repeats every 251 bytes, not every 256, so a buffer shifted by 256 or 4096 bytes
    // would not compare equal.
    for (std::size_t i = 0; i < enviados.size(); ++i) enviados[i] = static_cast<std::uint8_t>(i % 251);
    d.enviar(enviados);
    esperar_entrada_lida(d);
    auto r = registro.ler("COM3");
    ASSERT_TRUE(r.ok());
    // With the limit at 4096, the first 904 of the 5000 bytes are dropped and the read starts at
    // enviados[904], whose value is 904 % 251 = 151.
    EXPECT_EQ(*r, Bytes(enviados.end() - LIMITE_RECEPCAO, enviados.end()));
    EXPECT_TRUE(registro.ler("COM3")->empty()) << "the buffer is emptied by each read";
}

TEST_F(Registro, DispositivoDesligadoAceitaAEscritaUmaVezEDepoisEstaFechado) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    d.enviar({7, 8});
    esperar_entrada_lida(d);
    d.desligar();
    // The reader ends and closes its handle; only the write handle stays open.
    esperar_handles(d, 1);
    EXPECT_EQ(d.handles(), 1);
    // The entry is still registered, so this write reaches the device and brings back its own
    // error; once the port is forgotten, the answer becomes PORTA_FECHADA.
    EXPECT_EQ(registro.escrever("COM3", {1}).erro(), "Input/output error (os error 5)");
    Bytes lido;
    EXPECT_TRUE(esperar_fechada("COM3", &lido));
    // Two outcomes are valid because a read may or may not find the port still open before the
    // closing is noticed; a lone 7 or 8 would mean a buffer cut in half.
    EXPECT_TRUE(lido.empty() || lido == (Bytes{7, 8})) << "what came is read whole or dropped whole";
    EXPECT_EQ(d.handles(), 0) << "the failed entry was released";
    EXPECT_EQ(registro.ler("COM3").erro(), PORTA_FECHADA);
    EXPECT_EQ(registro.escrever("COM3", {1}).erro(), PORTA_FECHADA);
}

TEST_F(Registro, FecharEReabrirLiberamODispositivoAntesDeResponder) {
    auto& d = dispositivos.criar("/dev/ttyUSB0");
    // Repeated because a handle released slightly late is a race that a single round could miss.
    // Each round goes from 0 handles to 2, stays at 2 after the displacing open, and returns to 0.
    for (int vez = 0; vez < 20; ++vez) {
        ASSERT_TRUE(registro.abrir("/dev/ttyUSB0", 9600).ok()) << "reopen " << vez;
        EXPECT_EQ(d.handles(), 2);
        // A displacing open waits for the old reader too, or the exclusive device would be busy.
        ASSERT_TRUE(registro.abrir("/dev/ttyUSB0", 9600).ok()) << "displacing open " << vez;
        registro.fechar("/dev/ttyUSB0");
        EXPECT_EQ(d.handles(), 0) << "closed means free, at once";
    }
}

TEST_F(Registro, AberturaQueFalhaDeixaONomeFechado) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    d.enviar({1, 2, 3});
    esperar_entrada_lida(d);
    {
        // The refusal is set after the first open, so it strikes only the second; the lock is
        // needed because the reader is using the device meanwhile.
        std::lock_guard t(d.trava);
        d.recusar = "Permission denied (os error 13)";
    }
    EXPECT_EQ(registro.abrir("COM3", 9600).erro(), "Permission denied (os error 13)");
    EXPECT_EQ(d.handles(), 0) << "the old entry was closed before the open";
    // The three bytes stored before the failed open are gone with the old entry: the name answers
    // closed, not {1, 2, 3}.
    EXPECT_EQ(registro.ler("COM3").erro(), PORTA_FECHADA);
}

TEST_F(Registro, NomesQueDiferemSoNaCaixaSaoPortasDistintas) {
    auto& maiuscula = dispositivos.criar("COM3");
    auto& minuscula = dispositivos.criar("com3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    ASSERT_TRUE(registro.abrir("com3", 9600).ok());
    // Each device sends a different byte, so data delivered under the wrong name would show.
    maiuscula.enviar({1});
    minuscula.enviar({2});
    EXPECT_EQ(colher("COM3", 1), Bytes{1});
    EXPECT_EQ(colher("com3", 1), Bytes{2});
    registro.fechar("com3");
    EXPECT_TRUE(registro.ler("COM3").ok());
    ASSERT_TRUE(registro.escrever("COM3", {9}).ok());
    EXPECT_EQ(maiuscula.escrito, Bytes{9});
    EXPECT_TRUE(minuscula.escrito.empty());
}

TEST_F(Registro, EscritaVaziaNaoEscreveNada) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    EXPECT_TRUE(registro.escrever("COM3", {}).ok());
    // The data is binary: the zero in the middle must not end it. Finding exactly these three
    // bytes also shows that the empty write added none.
    ASSERT_TRUE(registro.escrever("COM3", {5, 0, 255}).ok());
    EXPECT_EQ(d.escrito, (Bytes{5, 0, 255}));
}

// Lets held writes go when a test ends, failed or not, before the futures that wait for them.
struct Soltar {
    // Not owned: the devices belong to the fixture and outlive this local object.
    std::vector<teste::DispositivoFalso*> dispositivos;
    ~Soltar() {
        for (auto* d : dispositivos) d->segurar(false);
    }
};

TEST_F(Registro, LerEOutrasPortasNaoEsperamUmaEscritaEmAndamento) {
    auto& a = dispositivos.criar("A");
    auto& b = dispositivos.criar("B");
    ASSERT_TRUE(registro.abrir("A", 9600).ok());
    ASSERT_TRUE(registro.abrir("B", 9600).ok());
    a.segurar(true);
    auto escrita = std::async(std::launch::async, [&] { return registro.escrever("A", {1, 2, 3}); });
    // Goes on only once the write is inside the device; otherwise the calls below could finish
    // before it began and prove nothing.
    a.esperar_escritas(1);
    a.enviar({7});
    // Each would wait for ever behind the held write if it waited at all; the held write never ends alone.
    auto outras = std::async(std::launch::async, [&] {
        Bytes lido = colher("A", 1);
        EXPECT_EQ(registro.ler("nunca-aberta").erro(), PORTA_FECHADA);
        EXPECT_TRUE(registro.escrever("B", {9}).ok());
        return lido;
    });
    // Declared after both futures so that it is destroyed first: the destructor of a std::async
    // future blocks until its task ends, and a failed ASSERT below would hang on the held write.
    Soltar soltar{{&a}};
    // The limit turns a deadlock into a failed test instead of a run that never ends.
    ASSERT_EQ(outras.wait_for(20s), std::future_status::ready) << "something waited for the write on A";
    EXPECT_EQ(outras.get(), Bytes{7});
    EXPECT_EQ(b.escrito, Bytes{9});
    {
        std::lock_guard t(a.trava);
        // Checked after the other calls have answered: had the write on A ended early, their
        // success would say nothing about waiting.
        EXPECT_EQ(a.escrevendo, 1) << "the write on A was still going";
    }
    a.segurar(false);
    EXPECT_TRUE(escrita.get().ok());
    EXPECT_EQ(a.escrito, (Bytes{1, 2, 3}));
}

TEST_F(Registro, FecharEEncerrarParamAEscritaEmAndamento) {
    auto& a = dispositivos.criar("A");
    auto& b = dispositivos.criar("B");
    auto& c = dispositivos.criar("C");
    for (const char* nome : {"A", "B", "C"}) ASSERT_TRUE(registro.abrir(nome, 9600).ok());
    for (auto* d : {&a, &b, &c}) d->segurar(true);
    auto escrever = [&](const char* nome) {
        // `nome` is copied as a pointer, which is enough because the callers pass string literals;
        // the reference to the lambda's own parameter would not outlive this call.
        return std::async(std::launch::async, [this, nome] { return registro.escrever(nome, {1}); });
    };
    auto em_a = escrever("A"), em_b = escrever("B"), em_c = escrever("C");
    for (auto* d : {&a, &b, &c}) d->esperar_escritas(1);
    Soltar soltar{{&a, &b, &c}};
    // The held writes end only when they are stopped: fechar returning means it stopped A's.
    registro.fechar("A");
    // A stopped write answers PORTA_FECHADA, so its caller can tell a close from a device error.
    EXPECT_EQ(em_a.get().erro(), PORTA_FECHADA);
    EXPECT_EQ(a.handles(), 0) << "closed means free";
    registro.encerrar();
    // B and C were both held when `encerrar` was called, so it has to stop every write in
    // progress, not just one.
    EXPECT_EQ(em_b.get().erro(), PORTA_FECHADA);
    EXPECT_EQ(em_c.get().erro(), PORTA_FECHADA);
    EXPECT_EQ(b.handles() + c.handles(), 0);
    EXPECT_TRUE(a.escrito.empty() && b.escrito.empty() && c.escrito.empty());
}

TEST_F(Registro, LerUmaPortaQueFalhouNaoEsperaAEscritaEAPara) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    d.segurar(true);
    auto escrita = std::async(std::launch::async, [&] { return registro.escrever("COM3", {1}); });
    d.esperar_escritas(1);
    Soltar soltar{{&d}};
    d.desligar();
    // On the event-loop thread: answered while the write still holds the port.
    EXPECT_TRUE(esperar_fechada("COM3"));
    EXPECT_EQ(escrita.get().erro(), PORTA_FECHADA) << "the write on a forgotten port was stopped";
    // Checked only after `get`: until the write returns it still holds the port, even though `ler`
    // has already said it is closed.
    EXPECT_EQ(d.handles(), 0) << "the write let go of the port last, and closed it";
    EXPECT_EQ(registro.escrever("COM3", {1}).erro(), PORTA_FECHADA);
}

TEST_F(Registro, OPrazoDaEscritaSegueAVelocidadeDaPorta) {
    using plataforma::Paridade;
    struct Caso {
        std::uint32_t velocidade;
        std::chrono::nanoseconds por_byte;
        plataforma::Enquadramento enquadramento = {};
    };
    // Start bit, data, parity, stop bits: 8N1 and 7E1 are ten bits, 8E2 twelve, 5N1 seven.
    const Caso casos[] = {{9600, 1'041'667ns},
                          {115200, 86'806ns},
                          {1, 10s},
                          {0, 0ns},
                          {4'294'967'295u, 3ns},
                          {9600, 1'041'667ns, {7, Paridade::par, 1}},
                          {9600, 1'250'000ns, {8, Paridade::impar, 2}},
                          {9600, 729'167ns, {5, Paridade::nenhuma, 1}}};
    int i = 0;
    for (const Caso& c : casos) {
        const auto nome = "P" + std::to_string(i++);
        // A fresh device for each case, so a deadline left by an earlier write cannot satisfy the
        // checks.
        auto& d = dispositivos.criar(nome);
        ASSERT_TRUE(registro.abrir(nome, c.velocidade, c.enquadramento).ok());
        ASSERT_TRUE(registro.escrever(nome, {1}).ok());
        std::lock_guard t(d.trava);
        ASSERT_TRUE(d.prazo) << nome;
        EXPECT_EQ(d.prazo->por_byte, c.por_byte) << nome;
        EXPECT_EQ(d.prazo->margem, MARGEM_ESCRITA) << nome;
        EXPECT_EQ(d.enquadramento.bits_dados, c.enquadramento.bits_dados) << nome;
    }
}

TEST(PrazoEscrita, TempoNaLinhaMaisAMargemSemTransbordar) {
    plataforma::PrazoEscrita prazo{plataforma::tempo_por_byte(9600), 1000ms, {}};
    // 300 KB at 9600 baud: 312.5 s on the line.
    EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(plataforma::duracao(prazo, 300'000)), 313'500ms);
    EXPECT_EQ(plataforma::duracao(prazo, 0), 1000ms);
    constexpr std::chrono::nanoseconds ANO = std::chrono::hours(24 * 365);
    prazo.por_byte = plataforma::tempo_por_byte(1);
    EXPECT_EQ(plataforma::duracao(prazo, SIZE_MAX), ANO);
    // At 10 s a byte this is 10^10 s, or 10^19 ns, beyond a signed 64-bit count. The result is
    // capped at exactly one year, with no margin on top.
    EXPECT_EQ(plataforma::duracao(prazo, 1'000'000'000), ANO);
    prazo.por_byte = plataforma::tempo_por_byte(0);
    EXPECT_EQ(plataforma::duracao(prazo, SIZE_MAX), 1000ms) << "a speed of 0 sends nothing: the margin alone";
}

TEST_F(Registro, SinaisPassamPelaPortaAbertaOuAPortaEstaFechada) {
    auto& d = dispositivos.criar("COM3");
    // Fields left unset ask for no change; `dtr` stays unset here and must reach the device that
    // way.
    plataforma::SinaisSaida pedido;
    pedido.rts = false;
    pedido.quebra = true;
    EXPECT_EQ(registro.sinais("COM3", pedido).erro(), PORTA_FECHADA);
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    d.entradas = {true, false, true, false};
    auto lidos = registro.sinais("COM3", pedido);
    ASSERT_TRUE(lidos.ok()) << lidos.erro();
    EXPECT_TRUE(lidos->cts && lidos->dcd && !lidos->dsr && !lidos->ri);
    // Exactly one request: the one made while the port was closed never reached the device.
    ASSERT_EQ(d.pedidos_sinais.size(), 1u);
    EXPECT_EQ(d.pedidos_sinais[0].rts, std::optional<bool>(false));
    EXPECT_EQ(d.pedidos_sinais[0].quebra, std::optional<bool>(true));
    EXPECT_FALSE(d.pedidos_sinais[0].dtr);
    d.recusar_sinais = "Inappropriate ioctl for device (os error 25)";
    EXPECT_EQ(registro.sinais("COM3", pedido).erro(), "Inappropriate ioctl for device (os error 25)");
    EXPECT_TRUE(registro.ler("COM3").ok()) << "a refusal leaves the port open";
    registro.fechar("COM3");
    EXPECT_EQ(registro.sinais("COM3", pedido).erro(), PORTA_FECHADA);
}

TEST_F(Registro, NomeComNuloERecusadoSemTocarEmNada) {
    auto& aberta = dispositivos.criar("COM3");
    // The length is given because building from the literal alone would stop at the NUL and yield
    // plain "COM3".
    const std::string com_nulo("COM3\0x", 6);
    // A device exists under the full name too, so an open that got through would show up in its
    // handles instead of failing for want of a device.
    auto& outra = dispositivos.criar(com_nulo);
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    EXPECT_EQ(registro.abrir(com_nulo, 9600).erro(), NOME_COM_NULO);
    EXPECT_EQ(outra.handles(), 0) << "nothing was opened";
    EXPECT_EQ(aberta.handles(), 2) << "the port named up to the NUL stays open";
    EXPECT_TRUE(registro.ler("COM3").ok());
    EXPECT_EQ(registro.ler(com_nulo).erro(), PORTA_FECHADA);
}

TEST_F(Registro, EncerrarParaTodosOsLeitoresERecusaNovasAberturas) {
    auto& a = dispositivos.criar("A");
    auto& b = dispositivos.criar("B");
    ASSERT_TRUE(registro.abrir("A", 9600).ok());
    ASSERT_TRUE(registro.abrir("B", 9600).ok());
    registro.encerrar();
    EXPECT_EQ(a.handles() + b.handles(), 0);
    // The device is free and would accept an open, so the refusal comes from the registry having
    // ended.
    EXPECT_EQ(registro.abrir("A", 9600).erro(), PORTA_FECHADA);
    EXPECT_EQ(a.handles(), 0) << "an open after the end is released at once";
    EXPECT_EQ(registro.ler("A").erro(), PORTA_FECHADA);
}

}  // namespace
}  // namespace zozoza::serial
