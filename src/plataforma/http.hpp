// HTTPS downloads for the updater: one GET, its body collected in memory, chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

struct RespostaHttp {
    long status = 0;
    std::string corpo;
};

// Called on the downloading thread for every chunk of the body: its length, and the body's total length
// when the response states it with a valid Content-Length (nothing otherwise).
using AoReceberBloco = std::function<void(std::size_t tamanho, std::optional<std::uint64_t> total)>;

struct Http {
    virtual ~Http() = default;
    // GETs `url`, HTTPS only (redirects too). Any status is an answer; a failure is a network, TLS or
    // protocol failure, with the library's describing text, or `parar` having been requested. Blocks the
    // calling thread; callable from any thread.
    virtual Resultado<RespostaHttp> obter(const std::string& url, const AoReceberBloco& ao_receber,
                                          std::stop_token parar) = 0;
};

// Trusts the system's certificate store, plus the certificates of `certificados` when given.
std::unique_ptr<Http> criar_http(std::optional<std::filesystem::path> certificados);

}  // namespace zozoza::plataforma
