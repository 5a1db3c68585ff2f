// HTTPS transfers for the updater: one GET whose headers and body are handed over as they arrive, with
// a size cap, an overall deadline and an optional byte range.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// The stall guard of every transfer: at least this many bytes (headers and body) in every window of
// this length, from the request on. A host that drips a byte a second is cut off after one window.
inline constexpr std::uint64_t TAXA_MINIMA_BYTES = 1024;
inline constexpr std::chrono::seconds JANELA_TAXA_MINIMA{30};

// The guard's arithmetic: fed the bytes moved so far, it says when a window ended below the minimum.
class GuardaTaxa {
public:
    GuardaTaxa(std::chrono::steady_clock::time_point inicio, std::uint64_t minimo = TAXA_MINIMA_BYTES,
               std::chrono::steady_clock::duration janela = JANELA_TAXA_MINIMA)
        : minimo_(minimo), janela_(janela), inicio_(inicio) {}
    // False once a whole window has passed with fewer than the minimum bytes moved in it.
    bool conferir(std::uint64_t movidos, std::chrono::steady_clock::time_point agora) {
        if (agora - inicio_ < janela_) return true;
        if (movidos - no_inicio_ < minimo_) return false;
        inicio_ = agora;
        no_inicio_ = movidos;
        return true;
    }

private:
    std::uint64_t minimo_;
    std::chrono::steady_clock::duration janela_;
    std::chrono::steady_clock::time_point inicio_;
    std::uint64_t no_inicio_ = 0;
};

struct PedidoHttp {
    std::string url;
    // The most body bytes taken: a stated length above it is refused before any of the body arrives,
    // and a body that goes past it is cut there.
    std::uint64_t limite_bytes = 0;
    // The whole transfer, redirects included, ends by then.
    std::chrono::steady_clock::time_point prazo;
    // Above 0: the body from this byte on (Range), and only while the file is still the one that
    // `se_intervalo` (an ETag or a Last-Modified date the server gave) names (If-Range).
    std::uint64_t a_partir_de = 0;
    std::string se_intervalo;
};

// The final response's head (after any redirect).
struct CabecalhoHttp {
    long status = 0;
    std::optional<std::uint64_t> tamanho;  // a valid Content-Length
    // What a later If-Range may name: a strong ETag, else Last-Modified; empty when there is neither.
    std::string validador;
    // A 206's Content-Range: the first byte and the whole file's length.
    std::optional<std::uint64_t> inicio_parte, total_parte;
};

// Where a transfer goes. Both run on the transferring thread; a failure ends the transfer, and its text
// is the transfer's.
struct ReceptorHttp {
    virtual ~ReceptorHttp() = default;
    // Once, when the final response's headers are in, before any of its body.
    virtual Status cabecalho(const CabecalhoHttp& cabecalho) = 0;
    // Each piece of the body, in order.
    virtual Status bloco(std::string_view dados) = 0;
};

struct Http {
    virtual ~Http() = default;
    // GETs `pedido.url`, HTTPS only (redirects too). Any status is an answer the receiver sees; a
    // failure is a network, TLS or protocol failure with the library's describing text, the cap, the
    // deadline, the receiver's own failure, or `parar` having been requested. Blocks the calling thread;
    // callable from any thread.
    virtual Status transferir(const PedidoHttp& pedido, ReceptorHttp& receptor, std::stop_token parar) = 0;
};

// Trusts the system's certificate store, plus the certificates of `certificados` when given.
std::unique_ptr<Http> criar_http(std::optional<std::filesystem::path> certificados);

}  // namespace zozoza::plataforma
