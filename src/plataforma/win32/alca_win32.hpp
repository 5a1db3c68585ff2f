// Owned Win32 handles and registry keys, closed when they go out of scope.
#pragma once

#include <windows.h>

#include <utility>

namespace zozoza::plataforma::win32 {

// A kernel handle (file, process, mutex, pipe, event). Both null and INVALID_HANDLE_VALUE mean none.
class Alca {
public:
    Alca() = default;
    explicit Alca(HANDLE h) : h_(h) {}
    Alca(Alca&& outra) noexcept : h_(std::exchange(outra.h_, nullptr)) {}
    Alca& operator=(Alca&& outra) noexcept {
        std::swap(h_, outra.h_);
        return *this;
    }
    ~Alca() {
        if (*this) ::CloseHandle(h_);
    }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_ = nullptr;
};

class Chave {
public:
    Chave() = default;
    Chave(Chave&& outra) noexcept : h_(std::exchange(outra.h_, nullptr)) {}
    Chave& operator=(Chave&& outra) noexcept {
        std::swap(h_, outra.h_);
        return *this;
    }
    ~Chave() {
        if (h_) ::RegCloseKey(h_);
    }

    HKEY get() const { return h_; }
    HKEY* receber() { return &h_; }  // for the Reg*Key* calls that open it
    explicit operator bool() const { return h_ != nullptr; }

private:
    HKEY h_ = nullptr;
};

}  // namespace zozoza::plataforma::win32
