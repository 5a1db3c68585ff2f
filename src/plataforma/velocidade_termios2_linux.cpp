// A baud rate without a termios constant, set through termios2 and BOTHER (kernel headers only here).
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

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

}  // namespace zozoza::plataforma
