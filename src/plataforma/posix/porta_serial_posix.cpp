// Serial ports on Linux through termios and poll: exclusive opens, framing, modem lines, a duplicate for
// the reader, hang-up reported as an error, writes timed by their length and stoppable, settings put back
// at the close.
//
// Not libserialport: Debian's 0.1.1 takes the end of file of an unplugged adapter for a read timeout, so a
// pulled cable would never be reported, and its open fails on a pseudo-terminal (it insists on TIOCMGET),
// which rules out the simulated scale and the tests. Its opens are neither exclusive nor close-on-exec.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "plataforma/posix/descritor.hpp"
#include "plataforma/posix/enumeracao_sysfs.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/posix/velocidade_linux.hpp"

namespace zozoza::plataforma {
namespace {

using Relogio = std::chrono::steady_clock;

Erro erro_errno() { return erro(texto_erro_sistema(errno)); }

// Rounded up, so that a wait never ends just short of its limit and spins.
int milissegundos(std::chrono::nanoseconds limite) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(limite).count());
}

// Bytes the system holds for the line from earlier writes; 0 when it cannot say (a pseudo-terminal).
std::size_t na_fila(int fd) {
    int n = 0;
    return ::ioctl(fd, TIOCOUTQ, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The handles of one open, counted: the last one puts the port back as it found it. TIOCEXCL stays on the
// tty after a close while another program still has it open (the simulated scale holds its own end).
struct Abertura {
    std::atomic<int> handles{1};
    AjustesTty originais{};
    std::uint32_t velocidade = 0;
    int bits_por_byte = 10;
    std::atomic<bool> falhou{false};  // the device hung up or failed: nothing it holds will go out
};

// Lets what earlier writes left in the system's queue go out at the port's speed (not longer than its
// time on the line plus a margin, then dropped) before the old settings would garble it.
void esperar_saida(int fd, std::uint32_t velocidade, int bits_por_byte) {
    PrazoEscrita prazo;
    prazo.por_byte = tempo_por_byte(velocidade, bits_por_byte);
    const auto fim = Relogio::now() + duracao(prazo, na_fila(fd));
    while (na_fila(fd) > 0) {
        if (Relogio::now() >= fim) {
            ::tcflush(fd, TCOFLUSH);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class PortaPosix final : public PortaSerial {
public:
    PortaPosix(Descritor fd, std::shared_ptr<Abertura> abertura)
        : abertura_(std::move(abertura)), fd_(std::move(fd)) {}
    ~PortaPosix() override {
        if (abertura_->handles.fetch_sub(1) != 1) return;
        // A failed device sends nothing more: its queue is dropped, so neither this nor the close waits.
        if (abertura_->falhou)
            ::tcflush(fd_.get(), TCOFLUSH);
        else
            esperar_saida(fd_.get(), abertura_->velocidade, abertura_->bits_por_byte);
        restaurar_ajustes(fd_.get(), abertura_->originais);
        ::ioctl(fd_.get(), TIOCNXCL);
    }
    PortaPosix(const PortaPosix&) = delete;
    PortaPosix& operator=(const PortaPosix&) = delete;

    Resultado<std::unique_ptr<PortaSerial>> duplicar() override {
        // Shares the open file description: same settings, same exclusive lock.
        Descritor copia(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!copia) return erro_errno();
        abertura_->handles.fetch_add(1);
        return std::unique_ptr<PortaSerial>(std::make_unique<PortaPosix>(std::move(copia), abertura_));
    }

    Status configurar(std::uint32_t velocidade, const Enquadramento& enquadramento);

    Resultado<std::size_t> ler(std::uint8_t* destino, std::size_t tamanho,
                               std::chrono::milliseconds limite) override {
        pollfd espera{fd_.get(), POLLIN, 0};
        int prontos = ::poll(&espera, 1, milissegundos(limite));
        if (prontos < 0) return errno == EINTR ? Resultado<std::size_t>(0) : falha(errno);
        if (prontos == 0) return std::size_t{0};
        ssize_t lidos = ::read(fd_.get(), destino, tamanho);
        if (lidos > 0) return static_cast<std::size_t>(lidos);
        // A tty whose device is gone reads as end of file (and polls as hung up): the port is finished.
        if (lidos == 0) return falha(EIO);
        if (errno == EAGAIN || errno == EINTR) {
            if (espera.revents & (POLLHUP | POLLERR | POLLNVAL)) return falha(EIO);
            return std::size_t{0};
        }
        return falha(errno);
    }

    Status escrever(const std::uint8_t* dados, std::size_t tamanho, const PrazoEscrita& prazo) override {
        const auto fim = Relogio::now() + duracao(prazo, tamanho + na_fila(fd_.get()));
        while (tamanho > 0) {
            if (prazo.parar.stop_requested()) {
                ::tcflush(fd_.get(), TCOFLUSH);
                return erro(texto_erro_sistema(ECANCELED));
            }
            ssize_t escritos = ::write(fd_.get(), dados, tamanho);
            if (escritos > 0) {
                dados += escritos;
                tamanho -= static_cast<std::size_t>(escritos);
                continue;
            }
            if (escritos < 0 && errno == EINTR) continue;
            if (escritos < 0 && errno != EAGAIN) return falha(errno);
            const auto resta = fim - Relogio::now();
            if (resta <= Relogio::duration::zero()) return erro(texto_erro_sistema(ETIMEDOUT));
            pollfd espera{fd_.get(), POLLOUT, 0};
            if (::poll(&espera, 1, milissegundos(std::min<Relogio::duration>(resta, PASSO_ESCRITA))) < 0 &&
                errno != EINTR)
                return erro_errno();
        }
        return sucesso();
    }

    Resultado<SinaisEntrada> sinais(const SinaisSaida& pedido) override {
        const int fd = fd_.get();
        // Each line alone (TIOCMBIS/TIOCMBIC), so a line not asked for is never written back stale.
        int ligar = 0, desligar = 0;
        if (pedido.dtr) (*pedido.dtr ? ligar : desligar) |= TIOCM_DTR;
        if (pedido.rts) (*pedido.rts ? ligar : desligar) |= TIOCM_RTS;
        if (ligar != 0 && ::ioctl(fd, TIOCMBIS, &ligar) != 0) return erro_errno();
        if (desligar != 0 && ::ioctl(fd, TIOCMBIC, &desligar) != 0) return erro_errno();
        if (pedido.quebra && ::ioctl(fd, *pedido.quebra ? TIOCSBRK : TIOCCBRK) != 0) return erro_errno();
        int linhas = 0;
        if (::ioctl(fd, TIOCMGET, &linhas) != 0) return erro_errno();
        return SinaisEntrada{(linhas & TIOCM_CTS) != 0, (linhas & TIOCM_DSR) != 0, (linhas & TIOCM_CAR) != 0,
                             (linhas & TIOCM_RNG) != 0};
    }

private:
    Erro falha(int codigo) {
        abertura_->falhou = true;
        return erro(texto_erro_sistema(codigo));
    }

    std::shared_ptr<Abertura> abertura_;
    Descritor fd_;
};

// Raw, framed as asked, no software flow control; HUPCL and the modem lines keep what the system has.
Status PortaPosix::configurar(std::uint32_t velocidade, const Enquadramento& enquadramento) {
    const int fd = fd_.get();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return erro_errno();
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= bits_enquadramento(enquadramento) | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads never block in the kernel: poll paces them.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    abertura_->velocidade = velocidade;
    abertura_->bits_por_byte = bits_por_byte(enquadramento);
    bool padrao = definir_velocidade_padrao(t, velocidade);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return erro_errno();
    if (!padrao) return definir_velocidade_livre(fd, velocidade);
    return sucesso();
}

// /dev/tty, or the terminal this program was started from: typing there is no device's data, and
// leaving it raw would spoil the operator's shell.
bool eh_dev_tty(const struct stat& dados) { return S_ISCHR(dados.st_mode) && dados.st_rdev == ::makedev(5, 0); }

bool terminal_do_programa(int fd) {
    struct stat dados {};
    if (::fstat(fd, &dados) == 0 && eh_dev_tty(dados)) return true;
    pid_t sessao = -1;
    return ::ioctl(fd, TIOCGSID, &sessao) == 0 && sessao == ::getsid(0);
}

Resultado<std::unique_ptr<PortaSerial>> abrir_posix(const std::string& nome, std::uint32_t velocidade,
                                                    const Enquadramento& enquadramento) {
    // The C string would end at the NUL and name another device.
    if (nome.find('\0') != std::string::npos) return erro(texto_erro_sistema(EINVAL));
    // Told by name first: without a controlling terminal, opening /dev/tty fails with a text ("No such
    // device or address") that says nothing of why it may not be a port.
    if (struct stat dados {}; ::stat(nome.c_str(), &dados) == 0 && eh_dev_tty(dados)) return erro(TERMINAL_RECUSADO);
    Descritor fd(::open(nome.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return erro_errno();
    if (terminal_do_programa(fd.get())) return erro(TERMINAL_RECUSADO);
    // TIOCEXCL keeps other programs out, as a COM port would; it does not bind root, so an advisory
    // lock on the open file also stops a second copy of this program run by any user. The lock comes
    // first: a refused open must not touch the holder's TIOCEXCL.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return erro(texto_erro_sistema(errno == EWOULDBLOCK ? EBUSY : errno));
    auto abertura = std::make_shared<Abertura>();
    if (auto guardados = guardar_ajustes(fd.get(), abertura->originais); !guardados)
        return erro(guardados.erro());
    if (::ioctl(fd.get(), TIOCEXCL) != 0) return erro_errno();
    auto porta = std::make_unique<PortaPosix>(std::move(fd), std::move(abertura));
    if (auto pronto = porta->configurar(velocidade, enquadramento); !pronto) return erro(pronto.erro());
    return std::unique_ptr<PortaSerial>(std::move(porta));
}

class DispositivosPosix final : public DispositivosSerial {
public:
    using DispositivosSerial::abrir;
    Resultado<std::unique_ptr<PortaSerial>> abrir(const std::string& nome, std::uint32_t velocidade,
                                                  const Enquadramento& enquadramento) override {
        return abrir_posix(nome, velocidade, enquadramento);
    }
    Resultado<std::vector<InfoPorta>> listar() override { return listar_portas_sysfs("/sys"); }
};

}  // namespace

std::unique_ptr<DispositivosSerial> criar_dispositivos_serial() {
    return std::make_unique<DispositivosPosix>();
}

}  // namespace zozoza::plataforma
