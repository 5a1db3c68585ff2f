// COM ports under Wine, each a pseudo-terminal that portas_pty.py links into the prefix: the simulated
// scale's weight exchange, a burst through the registry, exclusive opens, closing that frees the device
// and puts its settings back, writes that stall on a device that reads nothing, the framing as the
// pseudo-terminal got it, modem lines a pseudo-terminal does not have.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

#include "apoio.hpp"
#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/porta_serial.hpp"
#include "serial/registro.hpp"

namespace zozoza::plataforma {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t ENQ = 0x05, STX = 0x02, ETX = 0x03, DC2 = 0x12, EOT = 0x04;

// The port name portas_pty.py gave in `variavel`; the test cannot run without it.
std::string porta(const char* variavel) {
    char nome[64]{};
    const DWORD n = ::GetEnvironmentVariableA(variavel, nome, sizeof nome);
    return n > 0 && n < sizeof nome ? std::string(nome, n) : std::string();
}

// The scale's answers in the order portas_pty.py gives it: 1250 g, unstable, negative, overload, 0 g.
const char* const CICLO[] = {"01250", "IIIII", "NNNNN", "SSSSS", "00000"};
constexpr std::size_t TAMANHO_CICLO = std::size(CICLO);

Bytes quadro(std::size_t posicao) {
    const std::string texto = char(STX) + std::string(CICLO[posicao % TAMANHO_CICLO]) + char(ETX);
    return Bytes(texto.begin(), texto.end());
}

// Where `resposta` stands in the cycle: a fresh scale starts at 0, one shared by several tests (the
// program run by hand through portas_pty.py) anywhere.
std::optional<std::size_t> posicao(const Bytes& resposta) {
    for (std::size_t i = 0; i < TAMANHO_CICLO; ++i)
        if (resposta == quadro(i)) return i;
    return std::nullopt;
}

// Reads through `p` until `n` bytes came or five seconds passed.
Bytes ler_porta(PortaSerial& p, std::size_t n) {
    Bytes tudo;
    std::uint8_t bloco[256];
    const auto limite = std::chrono::steady_clock::now() + 5s;
    while (tudo.size() < n && std::chrono::steady_clock::now() < limite) {
        auto lidos = p.ler(bloco, sizeof bloco, 50ms);
        if (!lidos) {
            ADD_FAILURE() << lidos.erro();
            break;
        }
        tudo.insert(tudo.end(), bloco, bloco + *lidos);
    }
    return tudo;
}

class PortaCom : public ::testing::Test {
protected:
    void SetUp() override {
        balanca = porta("ZOZOZA_COM_BALANCA");
        eco = porta("ZOZOZA_COM_ECO");
        surda = porta("ZOZOZA_COM_SURDA");
        enquadrada = porta("ZOZOZA_COM_QUADRO");
        ASSERT_FALSE(balanca.empty() || eco.empty() || surda.empty() || enquadrada.empty())
            << "run through tests/win32/portas_pty.py";
    }

    // Reads through the registry until `n` bytes came or five seconds passed.
    Bytes colher(serial::RegistroPortas& registro, const std::string& nome, std::size_t n) {
        Bytes tudo;
        const auto limite = std::chrono::steady_clock::now() + 5s;
        while (tudo.size() < n && std::chrono::steady_clock::now() < limite) {
            auto r = registro.ler(nome);
            if (!r) {
                ADD_FAILURE() << r.erro();
                break;
            }
            tudo.insert(tudo.end(), r->begin(), r->end());
            std::this_thread::sleep_for(10ms);
        }
        return tudo;
    }

    std::string balanca, eco, surda, enquadrada;
    std::unique_ptr<DispositivosSerial> dispositivos = criar_dispositivos_serial();
};

TEST_F(PortaCom, BalancaRespondeAoEnqPeloBackend) {
    auto p = dispositivos->abrir(balanca, 9600);
    ASSERT_TRUE(p) << p.erro();
    const Bytes enq{ENQ};
    ASSERT_TRUE((*p)->escrever(enq.data(), enq.size(), {}));
    const auto inicio = posicao(ler_porta(**p, 7));
    ASSERT_TRUE(inicio) << "not a weight frame";
    // Each request gets exactly one frame, the next weight.
    for (std::size_t i = 1; i <= TAMANHO_CICLO; ++i) {
        ASSERT_TRUE((*p)->escrever(enq.data(), enq.size(), {}));
        EXPECT_EQ(ler_porta(**p, 7), quadro(*inicio + i)) << i;
    }
    // Nothing more to come: an idle read ends with no bytes rather than waiting.
    std::uint8_t byte;
    auto nada = (*p)->ler(&byte, 1, 50ms);
    ASSERT_TRUE(nada) << nada.erro();
    EXPECT_EQ(*nada, 0u);
}

// Each framing through the DCB reaches the pseudo-terminal's termios, as the other end reads it back.
// A pseudo-terminal forces CS8 and drops PARENB whatever Wine sets, so the data bits and even parity
// are not seen here: odd parity, the stop bits and RTS/CTS are.
TEST_F(PortaCom, EnquadramentoChegaAoTermiosPeloDcb) {
    struct Caso {
        Enquadramento pedido;
        const char* linha;
    };
    const Caso casos[] = {
        {{}, "\n"},
        {{7, Paridade::par, 1, ControleFluxo::nenhum}, "\n"},
        {{8, Paridade::impar, 2, ControleFluxo::nenhum}, "PARODD CSTOPB\n"},
        {{5, Paridade::nenhuma, 2, ControleFluxo::nenhum}, "CSTOPB\n"},
        {{7, Paridade::impar, 1, ControleFluxo::rtscts}, "PARODD CRTSCTS\n"},
        {{}, "\n"},
    };
    for (const auto& c : casos) {
        auto p = dispositivos->abrir(enquadrada, 9600, c.pedido);
        ASSERT_TRUE(p) << p.erro();
        const Bytes pergunta{'?'};
        ASSERT_TRUE((*p)->escrever(pergunta.data(), pergunta.size(), {}));
        const std::string esperado(c.linha);
        const Bytes resposta = ler_porta(**p, esperado.size());
        EXPECT_EQ(std::string(resposta.begin(), resposta.end()), esperado) << c.pedido.bits_dados << " bits";
    }
}

// Wine's COM port on a pseudo-terminal has no modem lines: EscapeCommFunction and GetCommModemStatus
// fail with the system's text ("Request not supported. (os error 50)" from Wine 8), and the port goes
// on working.
TEST_F(PortaCom, SinaisSemLinhasDeModemDaoOErroDoSistema) {
    auto p = dispositivos->abrir(eco, 9600);
    ASSERT_TRUE(p) << p.erro();
    SinaisSaida dtr;
    dtr.dtr = true;
    for (const auto& pedido : {SinaisSaida{}, dtr}) {
        auto r = (*p)->sinais(pedido);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.erro(), texto_erro_sistema(ERROR_NOT_SUPPORTED));
    }
    const Bytes um{'s'};
    ASSERT_TRUE((*p)->escrever(um.data(), um.size(), {}));
    EXPECT_EQ(ler_porta(**p, 1), um);
}

TEST_F(PortaCom, DuplicataLeOQueAOriginalEscreve) {
    auto p = dispositivos->abrir(eco, 115200);
    ASSERT_TRUE(p) << p.erro();
    auto leitor = (*p)->duplicar();
    ASSERT_TRUE(leitor) << leitor.erro();
    Bytes dados(300);
    for (std::size_t i = 0; i < dados.size(); ++i) dados[i] = static_cast<std::uint8_t>(i);
    // Not the echo's burst and hang-up requests.
    std::replace_if(
        dados.begin(), dados.end(), [](std::uint8_t b) { return b == DC2 || b == EOT; }, 0);
    ASSERT_TRUE((*p)->escrever(dados.data(), dados.size(), {}));
    EXPECT_EQ(ler_porta(**leitor, dados.size()), dados);
    // The original closed, the duplicate still holds the device.
    *p = nullptr;
    const Bytes um{'z'};
    ASSERT_TRUE((*leitor)->escrever(um.data(), um.size(), {}));
    EXPECT_EQ(ler_porta(**leitor, 1), um);
}

TEST_F(PortaCom, PesoPeloRegistro) {
    serial::RegistroPortas registro(*dispositivos);
    ASSERT_TRUE(registro.abrir(balanca, 9600));
    auto vazio = registro.ler(balanca);
    ASSERT_TRUE(vazio) << vazio.erro();
    EXPECT_TRUE(vazio->empty());
    ASSERT_TRUE(registro.escrever(balanca, {ENQ}));
    const auto inicio = posicao(colher(registro, balanca, 7));
    ASSERT_TRUE(inicio) << "not a weight frame";
    ASSERT_TRUE(registro.escrever(balanca, {ENQ}));
    EXPECT_EQ(colher(registro, balanca, 7), quadro(*inicio + 1));
}

TEST_F(PortaCom, RajadaDe5000DaAsUltimas4096EmOrdem) {
    serial::RegistroPortas registro(*dispositivos);
    ASSERT_TRUE(registro.abrir(eco, 115200));
    ASSERT_TRUE(registro.escrever(eco, {DC2}));
    // Everything arrives long before this; one read then takes what the buffer kept.
    std::this_thread::sleep_for(3s);
    auto r = registro.ler(eco);
    ASSERT_TRUE(r) << r.erro();
    Bytes esperado(serial::LIMITE_RECEPCAO);
    for (std::size_t i = 0; i < esperado.size(); ++i)
        esperado[i] = static_cast<std::uint8_t>((5000 - serial::LIMITE_RECEPCAO + i) % 256);
    EXPECT_EQ(*r, esperado);
}

// The handles this process holds; a closed port leaves none behind.
DWORD alcas_abertas() {
    DWORD n = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &n);
    return n;
}

TEST_F(PortaCom, ExclusivaAteFecharEReabreLogoDepois) {
    serial::RegistroPortas registro(*dispositivos);
    // Wine reports no handle count (0); Windows does, and there every close is counted.
    const DWORD antes = alcas_abertas();
    const bool contadas = antes > 0;
    ASSERT_TRUE(registro.abrir(balanca, 9600));
    if (contadas) EXPECT_GT(alcas_abertas(), antes);
    // Held by the registry (write handle and the reader's duplicate): Windows' serial driver lets
    // nobody else in. Wine's lets a second open of the device through, so only Windows checks this.
    auto outra = dispositivos->abrir(balanca, 9600);
    if (!teste::sob_wine()) {
        ASSERT_FALSE(outra);
        EXPECT_EQ(outra.erro(), texto_erro_sistema(ERROR_ACCESS_DENIED));
    }
    if (outra) outra->reset();

    // Closed means free when fechar returns: no handle of it left (the reader's joined thread
    // included), and the same name opens again at once.
    for (int vez = 0; vez < 5; ++vez) {
        registro.fechar(balanca);
        if (contadas) EXPECT_EQ(alcas_abertas(), antes) << "after close " << vez;
        auto status = registro.abrir(balanca, 9600);
        ASSERT_TRUE(status) << "reopen " << vez << ": " << status.erro();
    }
    registro.fechar(balanca);
    auto livre = dispositivos->abrir(balanca, 9600);
    ASSERT_TRUE(livre) << livre.erro();
    livre->reset();
    if (contadas) EXPECT_EQ(alcas_abertas(), antes);

    ASSERT_TRUE(registro.abrir(balanca, 9600));
    ASSERT_TRUE(registro.escrever(balanca, {ENQ}));
    EXPECT_TRUE(posicao(colher(registro, balanca, 7))) << "the reopened port still talks";
}

TEST_F(PortaCom, PortaInexistenteDaOTextoDoSistema) {
    auto p = dispositivos->abrir("COM59", 9600);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.erro(), texto_erro_sistema(ERROR_FILE_NOT_FOUND));
    serial::RegistroPortas registro(*dispositivos);
    auto status = registro.abrir("COM59", 9600);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.erro(), texto_erro_sistema(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(registro.ler("COM59").erro(), serial::PORTA_FECHADA);
}

// The port's DCB as another program sees it, through a handle of its own.
DCB ajustes(const std::string& nome) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    win32::Alca alca(::CreateFileA(("\\\\.\\" + nome).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(alca) << texto_erro_sistema(static_cast<int>(::GetLastError()));
    if (alca) EXPECT_TRUE(::GetCommState(alca.get(), &dcb));
    return dcb;
}

// A pseudo-terminal is always 8 bits without parity (Linux forces it): rate, stop bits and XON/XOFF show.
void ajustar(const std::string& nome, DWORD velocidade, BYTE parada, bool xon) {
    win32::Alca alca(::CreateFileA(("\\\\.\\" + nome).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(alca);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(alca.get(), &dcb));
    dcb.BaudRate = velocidade;
    dcb.StopBits = parada;
    dcb.fOutX = dcb.fInX = xon;
    ASSERT_TRUE(::SetCommState(alca.get(), &dcb));
}

TEST_F(PortaCom, FecharDevolveOsAjustesQueAPortaTinha) {
    ajustar(surda, 19200, TWOSTOPBITS, true);
    {
        auto p = dispositivos->abrir(surda, 9600);
        ASSERT_TRUE(p) << p.erro();
        auto copia = (*p)->duplicar();
        ASSERT_TRUE(copia) << copia.erro();
        // Wine lets a second handle in (Windows would not), so the open settings can be seen here.
        if (teste::sob_wine()) {
            const DCB aberta = ajustes(surda);
            EXPECT_EQ(aberta.BaudRate, 9600u);
            EXPECT_EQ(aberta.StopBits, ONESTOPBIT);
            EXPECT_FALSE(aberta.fOutX);
        }
    }
    const DCB depois = ajustes(surda);
    EXPECT_EQ(depois.BaudRate, 19200u);
    EXPECT_EQ(depois.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(depois.fOutX);
    EXPECT_TRUE(depois.fInX);
}

TEST_F(PortaCom, DispositivoQueNadaTomaFalhaAoFimDoTempoNaLinhaMaisAMargem) {
    auto p = dispositivos->abrir(surda, 115200);
    ASSERT_TRUE(p) << p.erro();
    // Far more than the pseudo-terminal holds; 1.7 s on the line at 115200 baud, then one margin.
    const Bytes dados(20'000, 0x55);
    const PrazoEscrita prazo{tempo_por_byte(115200), 1000ms, {}};
    const auto inicio = std::chrono::steady_clock::now();
    auto escrito = (*p)->escrever(dados.data(), dados.size(), prazo);
    ASSERT_FALSE(escrito);
    EXPECT_EQ(escrito.erro(), texto_erro_sistema(ERROR_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, duracao(prazo, dados.size()));
}

TEST_F(PortaCom, FecharParaUmaEscritaParadaEReabreLogoDepois) {
    serial::RegistroPortas registro(*dispositivos);
    ASSERT_TRUE(registro.abrir(surda, 9600));
    // 200 KB are 208 s on the line at 9600 baud, and the device takes nothing: only a stop ends it.
    auto escrito =
        std::async(std::launch::async, [&] { return registro.escrever(surda, Bytes(200'000, 0x55)); });
    std::this_thread::sleep_for(300ms);  // not needed for the outcome: lets the write reach the stall
    registro.fechar(surda);
    ASSERT_EQ(escrito.wait_for(30s), std::future_status::ready) << "the write did not see the close";
    EXPECT_EQ(escrito.get().erro(), serial::PORTA_FECHADA);
    auto status = registro.abrir(surda, 9600);
    EXPECT_TRUE(status) << status.erro();
}

// Last: the echoing port is gone afterwards.
TEST_F(PortaCom, DesligadaFicaFechadaNoRegistro) {
    serial::RegistroPortas registro(*dispositivos);
    ASSERT_TRUE(registro.abrir(eco, 9600));
    ASSERT_TRUE(registro.escrever(eco, {EOT}));
    // Writes still go to the device until a read reports it closed, and fail with the system's text.
    std::this_thread::sleep_for(300ms);
    auto escrita = registro.escrever(eco, {'x'});
    ASSERT_FALSE(escrita);
    EXPECT_NE(escrita.erro().find(" (os error "), std::string::npos) << escrita.erro();
    Resultado<Bytes> r = Bytes{};
    const auto limite = std::chrono::steady_clock::now() + 5s;
    while (r && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(20ms);
        r = registro.ler(eco);
    }
    ASSERT_FALSE(r) << "the reader never saw the hang-up";
    EXPECT_EQ(r.erro(), serial::PORTA_FECHADA);
    EXPECT_EQ(registro.ler(eco).erro(), serial::PORTA_FECHADA);
}

}  // namespace
}  // namespace zozoza::plataforma
