// The updater facility: built from the settings, it checks the manifest, then downloads, verifies and
// hands over to the installer.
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
#include "base/travas.hpp"
#include "nucleo/atualizacao/assinatura.hpp"
#include "nucleo/terminal/configuracao.hpp"
#include "nucleo/atualizacao/download_instalador.hpp"
#include "nucleo/atualizacao/falha_atualizacao.hpp"
#include "nucleo/atualizacao/manifesto.hpp"
#include "plataforma/http.hpp"

namespace zozoza {

inline constexpr std::string_view CAMINHO_MANIFESTO = "/zozoza-pdv/latest.json";
inline constexpr std::chrono::seconds INTERVALO_VERIFICACAO{21600};
// A manifest is a few hundred bytes; a host that sends more is cut off here.
inline constexpr std::uint64_t LIMITE_MANIFESTO = 64 * 1024;
// A check ends within this, however slowly the host answers.
inline constexpr std::chrono::seconds PRAZO_VERIFICACAO{60};
// The largest installer taken; a stated length above it is refused before the download.
inline constexpr std::uint64_t LIMITE_INSTALADOR = 1ull << 30;
// The install at exit ends within this (check, download and start), so a stalled host never leaves
// a process without a window behind.
inline constexpr std::chrono::seconds PRAZO_INSTALACAO_SAIDA{120};
// A page-started install (check, download and start) ends within this: a release of a few megabytes
// takes a few minutes on a slow line, and a host that sends just enough to pass the stall guard
// (1 KiB in every 30 s) cannot hold the page's "installing" for longer.
inline constexpr std::chrono::minutes PRAZO_DOWNLOAD{30};

// What the self-update has learnt: the update object holds it (see `Atualizacao`).
struct EstadoAtualizacao {
    // The version of the update the last successful check offered, as the updater prints it.
    std::optional<std::string> versao_pendente() const EXCLUI(trava_);
    void definir_versao_pendente(std::optional<std::string> versao) EXCLUI(trava_);
    // The release whose install failed last, held back for a while; `avisar` keeps it for the page's
    // next opening (a failure the installer's restart reported before any page was there).
    std::optional<FalhaAtualizacao> falha() const EXCLUI(trava_);
    void definir_falha(std::optional<FalhaAtualizacao> falha, bool avisar = false) EXCLUI(trava_);
    std::optional<FalhaAtualizacao> tomar_aviso_falha() EXCLUI(trava_);

private:
    mutable Trava trava_;  // held only to copy, replace or empty what it guards
    std::optional<std::string> versao_ GUARDADO_POR(trava_);
    std::optional<FalhaAtualizacao> falha_ GUARDADO_POR(trava_);
    bool avisar_falha_ GUARDADO_POR(trava_) = false;
};

// What the self-update reaches outside the core, fixed once it is built; unit tests put fakes in each.
struct FacilidadesAtualizacao {
    plataforma::Http& http;
    // True while the system's application control would refuse an installer; asked afresh each time.
    std::function<bool()> controle_inteligente_ativo;
    // Gives up the single-instance lock, so the version the installer starts is not forwarded here.
    std::function<void()> liberar_instancia;
    // Takes the lock back after an installer that did not start.
    std::function<void()> retomar_instancia;
    // Moves the verified installer into a fresh private folder and starts it detached, passive.
    std::function<Status(const std::filesystem::path& verificado, const std::string& nome_arquivo)>
        iniciar_instalador;
    // Ends the process at once with this status (the installer has started); the real one never returns.
    std::function<void(int codigo)> encerrar_processo;
    // The program's private cache folder, where a cut download is kept for the next try.
    std::filesystem::path pasta_download;
    // Where a failed install is recorded across starts; empty: kept in memory only.
    std::filesystem::path arquivo_falha{};
    // Frees the serial devices before the install at exit; the program may yet run on (see below).
    std::function<void()> fechar_portas = [] {};
    std::chrono::seconds intervalo = INTERVALO_VERIFICACAO;
    std::uint64_t limite_instalador = LIMITE_INSTALADOR;
    std::chrono::seconds prazo_saida = PRAZO_INSTALACAO_SAIDA;
};

struct Atualizador {
    std::string endpoint;  // https://<update host>/zozoza-pdv/latest.json
    ChavePublica chave;
};

// Fails when the update host or the public key is missing, or the key does not decode.
Resultado<Atualizador> construir_atualizador(const Configuracao& config);

// Asks the manifest (at most LIMITE_MANIFESTO bytes, within PRAZO_VERIFICACAO or by `prazo` if that is
// sooner): nothing when there is no newer release than this build's (HTTP 204, or a version not above
// it). A failure has a describing text.
Resultado<std::optional<Manifesto>> verificar(
    const Atualizador& atualizador, plataforma::Http& http, std::stop_token parar,
    std::chrono::steady_clock::time_point prazo = std::chrono::steady_clock::now() + PRAZO_VERIFICACAO);

// Checks that the signature is the release key's and was made for exactly this manifest's version and
// platform, then streams the installer to the download folder with `ao_progredir` called as it arrives,
// verifies the whole file, releases the instance lock, starts the installer and ends the process.
// Nothing is started unless the whole file is verified; the lock is taken back when the start fails.
// Returns only on failure, or when ending was faked. `definitiva`, when given, says whether trying the same
// release again could only fail the same way: its installer did not start. (A refused signature may be a
// transfer gone wrong, and nothing was installed: the next try downloads afresh.)
Status baixar_e_instalar(const Atualizador& atualizador, const Manifesto& manifesto,
                         const FacilidadesAtualizacao& f, const AoProgredir& ao_progredir, std::stop_token parar,
                         std::chrono::steady_clock::time_point prazo, bool* definitiva = nullptr);

// The installer's file name: the address's last path segment when it is a plain file name.
std::string nome_instalador(std::string_view url);

}  // namespace zozoza
