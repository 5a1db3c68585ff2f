// The Linux device backend on real pseudo-terminals: settings, timed reads, hang-up, exclusivity, errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "plataforma/posix/descritor.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/posix/velocidade_linux.hpp"

namespace zozoza::plataforma {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the test holds the device side (master) and opens the port by the slave's name.
struct Pty {
    Descritor mestre;
    std::string nome;
    Pty() {
        int m = -1, e = -1;
        char caminho[128];
        if (::openpty(&m, &e, caminho, nullptr, nullptr) != 0) std::abort();
        mestre = Descritor(m);
        nome = caminho;
        ::close(e);
    }
    void enviar(std::string_view bytes) const {
        ASSERT_EQ(::write(mestre.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string receber() const {
        char b[512];
        for (int i = 0; i < 100; ++i) {
            ssize_t n = ::read(mestre.get(), b, sizeof b);
            if (n > 0) return std::string(b, static_cast<std::size_t>(n));
            ::usleep(5000);
        }
        return "";
    }
    void desligar() { mestre = Descritor(); }
    // Bytes written to the port that the device side has not read yet.
    int pendentes() const {
        int n = 0;
        ::ioctl(mestre.get(), FIONREAD, &n);
        return n;
    }
};

std::vector<std::uint8_t> sequencia(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

PrazoEscrita prazo_a(std::uint32_t velocidade, std::stop_token parar = {}) {
    return PrazoEscrita{tempo_por_byte(velocidade), std::chrono::milliseconds(1000), std::move(parar)};
}

class PortaPosix : public ::testing::Test {
protected:
    void SetUp() override { ::fcntl(pty.mestre.get(), F_SETFL, O_NONBLOCK); }
    std::unique_ptr<PortaSerial> abrir(std::uint32_t velocidade = 9600) {
        auto p = dispositivos->abrir(pty.nome, velocidade);
        EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.erro());
        return p.ok() ? std::move(*p) : nullptr;
    }
    std::unique_ptr<DispositivosSerial> dispositivos = criar_dispositivos_serial();
    Pty pty;
};

TEST_F(PortaPosix, LeituraVoltaComOQueChegouOuAoFimDoPrazo) {
    auto porta = abrir();
    ASSERT_TRUE(porta);
    std::uint8_t b[256];
    auto nada = porta->ler(b, sizeof b, 50ms);
    ASSERT_TRUE(nada.ok());
    EXPECT_EQ(*nada, 0u);
    pty.enviar(
        "\x02"
        "01250\x03");
    auto lidos = porta->ler(b, sizeof b, 1000ms);
    ASSERT_TRUE(lidos.ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), *lidos),
              "\x02"
              "01250\x03");
    ASSERT_TRUE(porta->escrever(reinterpret_cast<const std::uint8_t*>("\x05"), 1, {}).ok());
    EXPECT_EQ(pty.receber(), "\x05");
}

TEST_F(PortaPosix, ConfiguraOitoBitsSemParidadeSemControleDeFluxoECru) {
    auto porta = abrir(9600);
    ASSERT_TRUE(porta);
    Descritor fd(::open(pty.nome.c_str(), O_RDWR | O_NOCTTY));  // root passes TIOCEXCL
    termios t{};
    ASSERT_EQ(::tcgetattr(fd.get(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    // A rate without a termios constant goes through unchecked; the pseudo-terminal takes it.
    porta.reset();
    fd = Descritor();
    EXPECT_TRUE(abrir(31250));
}

TEST_F(PortaPosix, DesligarEncerraALeituraEFazAEscritaFalhar) {
    auto porta = abrir();
    ASSERT_TRUE(porta);
    auto leitura = porta->duplicar();
    ASSERT_TRUE(leitura.ok());
    pty.enviar("ab");
    std::uint8_t b[256];
    auto antes = (*leitura)->ler(b, sizeof b, 1000ms);
    ASSERT_TRUE(antes.ok());
    EXPECT_EQ(*antes, 2u);
    pty.desligar();
    // The end of file of a hung-up tty is an error, never taken for a timeout, however often asked.
    for (int i = 0; i < 3; ++i) {
        auto r = (*leitura)->ler(b, sizeof b, 50ms);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.erro(), "Input/output error (os error 5)");
    }
    auto escrita = porta->escrever(b, 1, {});
    ASSERT_FALSE(escrita.ok());
    EXPECT_EQ(escrita.erro(), "Input/output error (os error 5)");
}

TEST_F(PortaPosix, AberturaExclusivaAteOUltimoHandleFechar) {
    auto porta = abrir();
    ASSERT_TRUE(porta);
    auto copia = porta->duplicar();
    ASSERT_TRUE(copia.ok());
    EXPECT_EQ(dispositivos->abrir(pty.nome, 9600).erro(), "Device or resource busy (os error 16)");
    porta.reset();
    EXPECT_EQ(dispositivos->abrir(pty.nome, 9600).erro(), "Device or resource busy (os error 16)")
        << "the reader's duplicate still holds the device";
    copia->reset();
    EXPECT_TRUE(abrir());
    // Another program that locks the device keeps this one out, too.
    Descritor outro(::open(pty.nome.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_EQ(::flock(outro.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(dispositivos->abrir(pty.nome, 9600).erro(), "Device or resource busy (os error 16)");
}

TEST_F(PortaPosix, FecharTiraAExclusividadeMesmoComOutroLadoAindaAberto) {
    // Like the simulated scale, someone else keeps the tty open while the program opens and closes it.
    Descritor outro(::open(pty.nome.c_str(), O_RDWR | O_NOCTTY));
    auto exclusivo = [&] {
        int sim = -1;
        EXPECT_EQ(::ioctl(outro.get(), TIOCGEXCL, &sim), 0);
        return sim;
    };
    for (int vez = 0; vez < 2; ++vez) {
        auto porta = abrir();
        ASSERT_TRUE(porta);
        auto copia = porta->duplicar();
        ASSERT_TRUE(copia.ok());
        EXPECT_EQ(exclusivo(), 1);
        porta.reset();
        EXPECT_EQ(exclusivo(), 1) << "the reader's duplicate still has it";
        copia->reset();
        EXPECT_EQ(exclusivo(), 0) << "left exclusive, no other user could open it again";
    }
    // A refused open leaves the holder's exclusivity alone.
    auto porta = abrir();
    ASSERT_TRUE(porta);
    EXPECT_FALSE(dispositivos->abrir(pty.nome, 9600).ok());
    EXPECT_EQ(exclusivo(), 1);
}

TEST_F(PortaPosix, HandlesNaoPassamParaProgramasFilhos) {
    auto porta = abrir();
    ASSERT_TRUE(porta);
    auto copia = porta->duplicar();
    ASSERT_TRUE(copia.ok());
    int fechados = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code erro;
        if (std::filesystem::read_symlink(e.path(), erro).string() != pty.nome) continue;
        int fd = std::stoi(e.path().filename().string());
        if (::fcntl(fd, F_GETFD) & FD_CLOEXEC) ++fechados;
    }
    EXPECT_EQ(fechados, 2);
}

TEST_F(PortaPosix, EscritaLongaEsperaODispositivoLentoSemFalhar) {
    auto porta = abrir(9600);
    ASSERT_TRUE(porta);
    // The device takes a gulp, then nothing for a while: pauses far beyond one step, well inside the
    // 100 KB's time on the line at 9600 baud (104 s).
    const auto enviados = sequencia(100'000);
    auto recebidos = std::async(std::launch::async, [&] {
        std::string tudo;
        char b[4096];
        while (tudo.size() < enviados.size()) {
            std::this_thread::sleep_for(200ms);
            for (ssize_t n; (n = ::read(pty.mestre.get(), b, sizeof b)) > 0;)
                tudo.append(b, static_cast<std::size_t>(n));
        }
        return tudo;
    });
    auto escrito = porta->escrever(enviados.data(), enviados.size(), prazo_a(9600));
    ASSERT_TRUE(escrito.ok()) << escrito.erro();
    EXPECT_EQ(recebidos.get(), std::string(enviados.begin(), enviados.end()));
}

TEST_F(PortaPosix, DispositivoQueNadaTomaFalhaAoFimDoTempoNaLinhaMaisAMargem) {
    auto porta = abrir(4'000'000);
    ASSERT_TRUE(porta);
    // 20 000 bytes at 4 Mbaud are 50 ms on the line: the write gives up one margin later, not sooner.
    const auto dados = sequencia(20'000);
    const auto inicio = std::chrono::steady_clock::now();
    auto escrito = porta->escrever(dados.data(), dados.size(), prazo_a(4'000'000));
    ASSERT_FALSE(escrito.ok());
    EXPECT_EQ(escrito.erro(), "Connection timed out (os error 110)");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 1050ms);
    EXPECT_GT(pty.pendentes(), 0) << "what went before the stall reached the device";
}

TEST_F(PortaPosix, PedidoDeParadaEncerraUmaEscritaParada) {
    auto porta = abrir(9600);
    ASSERT_TRUE(porta);
    const auto dados = sequencia(200'000);  // 208 s on the line
    std::stop_source parar;
    auto escrito = std::async(std::launch::async, [&] {
        return porta->escrever(dados.data(), dados.size(), prazo_a(9600, parar.get_token()));
    });
    // Stalled: the device side's read buffer (4 KB) is full, and more waits behind it.
    for (int i = 0; i < 4000 && pty.pendentes() < 4000; ++i) std::this_thread::sleep_for(5ms);
    parar.request_stop();
    ASSERT_EQ(escrito.wait_for(30s), std::future_status::ready) << "the write did not look at the request";
    EXPECT_EQ(escrito.get().erro(), "Operation canceled (os error 125)");
}

TEST_F(PortaPosix, FecharDevolveOsAjustesQueAPortaTinha) {
    Descritor outro(::open(pty.nome.c_str(), O_RDWR | O_NOCTTY));
    termios original{};
    ASSERT_EQ(::tcgetattr(outro.get(), &original), 0);
    original.c_lflag |= ICANON | ECHO | ISIG;
    original.c_iflag |= ICRNL | IXON;
    original.c_cc[VMIN] = 1;
    ::cfsetispeed(&original, B38400);
    ::cfsetospeed(&original, B38400);
    ASSERT_EQ(::tcsetattr(outro.get(), TCSANOW, &original), 0);
    for (std::uint32_t velocidade : {9600u, 31250u}) {
        auto porta = abrir(velocidade);
        ASSERT_TRUE(porta) << velocidade;
        auto copia = porta->duplicar();
        ASSERT_TRUE(copia.ok());
        termios agora{};
        ASSERT_EQ(::tcgetattr(outro.get(), &agora), 0);
        EXPECT_EQ(agora.c_lflag & (ICANON | ECHO), 0u) << velocidade;
        porta.reset();
        copia->reset();
        ASSERT_EQ(::tcgetattr(outro.get(), &agora), 0);
        EXPECT_EQ(agora.c_iflag, original.c_iflag) << velocidade;
        EXPECT_EQ(agora.c_oflag, original.c_oflag) << velocidade;
        EXPECT_EQ(agora.c_cflag, original.c_cflag) << velocidade;
        EXPECT_EQ(agora.c_lflag, original.c_lflag) << velocidade;
        EXPECT_EQ(agora.c_cc[VMIN], original.c_cc[VMIN]) << velocidade;
        EXPECT_EQ(::cfgetospeed(&agora), static_cast<speed_t>(B38400)) << velocidade;
    }
}

TEST_F(PortaPosix, NomeComNuloNaoAbreODispositivoDoComeco) {
    auto r = dispositivos->abrir(pty.nome + std::string(1, '\0') + "x", 9600);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro(), "Invalid argument (os error 22)");
    EXPECT_TRUE(abrir()) << "the device named before the NUL was never taken";
}

// In a child of its own session whose controlling terminal is a fresh pseudo-terminal: what opening
// /dev/tty, that terminal and another pseudo-terminal answers, one line each ("ok" or the error).
std::string abrir_com_terminal_de_controle() {
    int canal[2];
    if (::pipe(canal) != 0) return "pipe";
    pid_t filho = ::fork();
    if (filho == 0) {
        ::close(canal[0]);
        int m = -1, e = -1;
        char terminal[128];
        ::setsid();
        if (::openpty(&m, &e, terminal, nullptr, nullptr) != 0) ::_exit(1);
        Descritor controle(::open(terminal, O_RDWR));  // without O_NOCTTY: it becomes the terminal
        Pty outro;
        std::string saida;
        auto dispositivos = criar_dispositivos_serial();
        for (const std::string& nome : {std::string("/dev/tty"), std::string(terminal), outro.nome}) {
            auto r = dispositivos->abrir(nome, 9600);
            saida += (r.ok() ? std::string("ok") : r.erro()) + "\n";
        }
        termios t{};
        ::tcgetattr(controle.get(), &t);
        saida += (t.c_lflag & ECHO) ? "eco\n" : "cru\n";
        escrever_tudo(canal[1], saida);
        ::_exit(0);
    }
    ::close(canal[1]);
    std::string tudo;
    char b[512];
    for (ssize_t n; (n = ::read(canal[0], b, sizeof b)) > 0;) tudo.append(b, static_cast<std::size_t>(n));
    ::close(canal[0]);
    ::waitpid(filho, nullptr, 0);
    return tudo;
}

TEST(PortaPosixTerminal, TerminalDoProgramaERecusadoEFicaComoEstava) {
    const std::string recusado = std::string(TERMINAL_RECUSADO) + "\n";
    EXPECT_EQ(abrir_com_terminal_de_controle(), recusado + recusado + "ok\neco\n");
}

const struct CasoEnquadramento {
    Enquadramento pedido;
    tcflag_t esperado;
} CASOS_ENQUADRAMENTO[] = {
    {{}, CS8},
    {{7, Paridade::par, 1, ControleFluxo::nenhum}, CS7 | PARENB},
    {{8, Paridade::par, 1, ControleFluxo::nenhum}, CS8 | PARENB},
    {{8, Paridade::impar, 2, ControleFluxo::nenhum}, CS8 | PARENB | PARODD | CSTOPB},
    {{5, Paridade::nenhuma, 2, ControleFluxo::nenhum}, CS5 | CSTOPB},
    {{6, Paridade::nenhuma, 1, ControleFluxo::rtscts}, CS6 | CRTSCTS},
};

TEST(Enquadramento, BitsDoTermios) {
    for (const auto& c : CASOS_ENQUADRAMENTO)
        EXPECT_EQ(bits_enquadramento(c.pedido), c.esperado) << c.pedido.bits_dados << " bits";
}

// The framing reaches the line's settings, read back from the device side, which shares them. A
// pseudo-terminal keeps every bit but two: it forces CS8 and drops PARENB whatever is set (the kernel's
// pty driver), so those two are proved by the table above and not here.
TEST_F(PortaPosix, EnquadramentoChegaAoTermios) {
    constexpr tcflag_t QUE_O_PTY_GUARDA = PARODD | CMSPAR | CSTOPB | CRTSCTS;
    for (const auto& c : CASOS_ENQUADRAMENTO) {
        auto porta = dispositivos->abrir(pty.nome, 9600, c.pedido);
        ASSERT_TRUE(porta.ok()) << porta.erro();
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.mestre.get(), &t), 0);
        EXPECT_EQ(t.c_cflag & QUE_O_PTY_GUARDA, c.esperado & QUE_O_PTY_GUARDA)
            << c.pedido.bits_dados << " bits";
        // Parity is made and stripped, never checked or marked: the bytes stay the device's.
        EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | ISTRIP), 0u);
    }
}

// A pseudo-terminal has no modem lines: the system's text comes back, for setting and for reading.
TEST_F(PortaPosix, SinaisNumPseudoTerminalDaoOErroDoSistema) {
    auto porta = abrir();
    ASSERT_TRUE(porta);
    SinaisSaida dtr;
    dtr.dtr = true;
    for (const auto& pedido : {SinaisSaida{}, dtr}) {
        auto r = porta->sinais(pedido);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.erro(), "Inappropriate ioctl for device (os error 25)");
    }
    // The port works on after the refusal.
    ASSERT_TRUE(porta->escrever(reinterpret_cast<const std::uint8_t*>("\x05"), 1, {}).ok());
    EXPECT_EQ(pty.receber(), "\x05");
}

// In a session of its own, with no controlling terminal, /dev/tty cannot even be opened: refused as well.
TEST(PortaPosixTerminal, DevTtySemTerminalDeControleERecusado) {
    int canal[2];
    ASSERT_EQ(::pipe(canal), 0);
    pid_t filho = ::fork();
    if (filho == 0) {
        ::close(canal[0]);
        ::setsid();
        auto r = criar_dispositivos_serial()->abrir("/dev/tty", 9600);
        escrever_tudo(canal[1], r.ok() ? std::string("ok") : r.erro());
        ::_exit(0);
    }
    ::close(canal[1]);
    std::string tudo;
    char b[512];
    for (ssize_t n; (n = ::read(canal[0], b, sizeof b)) > 0;) tudo.append(b, static_cast<std::size_t>(n));
    ::close(canal[0]);
    ::waitpid(filho, nullptr, 0);
    EXPECT_EQ(tudo, TERMINAL_RECUSADO);
}

TEST(PortaPosixErros, TextosDoSistema) {
    auto dispositivos = criar_dispositivos_serial();
    struct Caso {
        std::string nome;
        std::string texto;
    };
    auto arquivo = std::filesystem::temp_directory_path() / "nao-e-porta-serial";
    { Descritor(::open(arquivo.c_str(), O_CREAT | O_WRONLY, 0600)); }
    for (const Caso& c : {Caso{"/dev/ttyUSB-nao-existe", "No such file or directory (os error 2)"},
                          Caso{arquivo.string(), "Inappropriate ioctl for device (os error 25)"},
                          Caso{"", "No such file or directory (os error 2)"}}) {
        auto r = dispositivos->abrir(c.nome, 9600);
        ASSERT_FALSE(r.ok()) << c.nome;
        EXPECT_EQ(r.erro(), c.texto) << c.nome;
    }
    std::filesystem::remove(arquivo);
}

}  // namespace
}  // namespace zozoza::plataforma
