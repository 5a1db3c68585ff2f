// The installer's download: streamed to a private file while its signature is checked, capped, and
// resumed where a cut transfer left it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/resultado.hpp"
#include "nucleo/atualizacao/assinatura.hpp"
#include "plataforma/http.hpp"

namespace zozoza {

// Called as the body arrives: the bytes of the file held so far (a resumed part included) and the
// file's whole length when the server states it.
using AoProgredir = std::function<void(std::uint64_t recebido, std::optional<std::uint64_t> total)>;

struct PedidoDownload {
    std::string url;
    std::string assinatura_base64;  // with the address, names the file a kept part belongs to
    ChavePublica chave;
    AssinaturaMinisign assinatura;
    std::uint64_t limite_bytes = 0;
    std::chrono::steady_clock::time_point prazo;
    // The program's own private folder for the part of a cut download (made 0700 if missing).
    std::filesystem::path pasta;
};

// The file names in `pasta`: the bytes so far, and what they belong to.
// What every refusal of the installer's signature begins with.
inline constexpr std::string_view TEXTO_ASSINATURA_INVALIDA = "the installer's signature is not valid: ";
inline constexpr const char* ARQUIVO_PARCIAL = "instalador.parcial";
inline constexpr const char* ARQUIVO_PARCIAL_DADOS = "instalador.parcial.json";

// Fetches the file into `pasta` and verifies it whole; the path of the verified file. A kept part of
// the same address and signature is continued with a Range request when the server still has the same
// file (If-Range), and fetched again whole otherwise. A failure keeps what arrived only when the server
// gave a validator that lets the next try continue it; a file that fails its signature is deleted.
Resultado<std::filesystem::path> baixar_instalador(plataforma::Http& http, const PedidoDownload& pedido,
                                                   const AoProgredir& ao_progredir, std::stop_token parar);

}  // namespace zozoza
