// termios2 (kernel headers only here): a baud rate without a termios constant, set through BOTHER, and
// a tty's whole settings saved and put back, any rate included.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>
#include <cstring>

extern "C" int ioctl(int fd, unsigned long pedido, ...);

namespace zozoza::plataforma {

int definir_termios2(int fd, std::uint32_t velocidade) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = velocidade;
    t.c_ospeed = velocidade;
    return ioctl(fd, TCSETS2, &t);
}

// `destino` holds at least 64 bytes (AjustesTty), aligned for termios2.
int guardar_termios2(int fd, void* destino) {
    static_assert(sizeof(struct termios2) <= 64);
    return ioctl(fd, TCGETS2, static_cast<struct termios2*>(destino));
}

int restaurar_termios2(int fd, const void* origem) {
    struct termios2 t;
    std::memcpy(&t, origem, sizeof t);
    return ioctl(fd, TCSETS2, &t);
}

}  // namespace zozoza::plataforma
