// Baud rates and saved settings on Linux. termios2 lives in a kernel header that clashes with
// <termios.h>, hence its own functions, declared by hand.
#include "plataforma/posix/velocidade_linux.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include "plataforma/erro_sistema.hpp"

namespace zozoza::plataforma {

namespace {

tcflag_t tamanho_caractere(int bits_dados) {
    switch (bits_dados) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

}  // namespace

// The framing's bits of c_cflag. Parity is made and stripped by the line but not checked (no INPCK):
// the bytes stay opaque, a byte with a parity error arrives as it came.
tcflag_t bits_enquadramento(const Enquadramento& e) {
    tcflag_t bits = tamanho_caractere(e.bits_dados);
    if (e.paridade != Paridade::nenhuma) bits |= PARENB;
    if (e.paridade == Paridade::impar) bits |= PARODD;
    if (e.bits_parada == 2) bits |= CSTOPB;
    if (e.controle_fluxo == ControleFluxo::rtscts) bits |= CRTSCTS;
    return bits;
}

bool definir_velocidade_padrao(termios& t, std::uint32_t velocidade) {
    static constexpr std::array<std::pair<std::uint32_t, speed_t>, 31> TABELA{{
        {0, B0},
        {50, B50},
        {75, B75},
        {110, B110},
        {134, B134},
        {150, B150},
        {200, B200},
        {300, B300},
        {600, B600},
        {1200, B1200},
        {1800, B1800},
        {2400, B2400},
        {4800, B4800},
        {9600, B9600},
        {19200, B19200},
        {38400, B38400},
        {57600, B57600},
        {115200, B115200},
        {230400, B230400},
        {460800, B460800},
        {500000, B500000},
        {576000, B576000},
        {921600, B921600},
        {1000000, B1000000},
        {1152000, B1152000},
        {1500000, B1500000},
        {2000000, B2000000},
        {2500000, B2500000},
        {3000000, B3000000},
        {3500000, B3500000},
        {4000000, B4000000},
    }};
    for (const auto& [taxa, constante] : TABELA) {
        if (taxa != velocidade) continue;
        ::cfsetispeed(&t, constante);
        ::cfsetospeed(&t, constante);
        return true;
    }
    return false;
}

// velocidade_termios2_linux.cpp
int definir_termios2(int fd, std::uint32_t velocidade);
int guardar_termios2(int fd, void* destino);
int restaurar_termios2(int fd, const void* origem);

Status definir_velocidade_livre(int fd, std::uint32_t velocidade) {
    if (definir_termios2(fd, velocidade) != 0) return erro(texto_erro_sistema(errno));
    return sucesso();
}

Status guardar_ajustes(int fd, AjustesTty& ajustes) {
    if (guardar_termios2(fd, ajustes.bytes) != 0) return erro(texto_erro_sistema(errno));
    return sucesso();
}

bool restaurar_ajustes(int fd, const AjustesTty& ajustes) {
    return restaurar_termios2(fd, ajustes.bytes) == 0;
}

}  // namespace zozoza::plataforma
