// An owned POSIX file descriptor, closed when it goes out of scope.
#pragma once

#include <unistd.h>

#include <utility>

namespace zozoza::plataforma {

class Descritor {
public:
    Descritor() = default;
    explicit Descritor(int fd) : fd_(fd) {}
    Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
    Descritor& operator=(Descritor&& outro) noexcept {
        std::swap(fd_, outro.fd_);
        return *this;
    }
    ~Descritor() {
        if (fd_ >= 0) ::close(fd_);
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace zozoza::plataforma
