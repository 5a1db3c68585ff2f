// The updater facility: built from the settings, it checks the manifest, then downloads, verifies and
// hands over to the installer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/resultado.hpp"
#include "main/assinatura.hpp"
#include "main/configuracao.hpp"
#include "main/manifesto.hpp"
#include "main/tarefas_paraveis.hpp"
#include "plataforma/http.hpp"

namespace zozoza {

inline constexpr std::string_view CAMINHO_MANIFESTO = "/zozoza-pdv/latest.json";
inline constexpr std::chrono::seconds INTERVALO_VERIFICACAO{21600};

// What the self-update reaches outside the core; unit tests put fakes in each.
struct FacilidadesAtualizacao {
    plataforma::Http& http;
    // True while the system's application control would refuse an installer; asked afresh each time.
    std::function<bool()> controle_inteligente_ativo;
    // Gives up the single-instance lock, so the version the installer starts is not forwarded here.
    std::function<void()> liberar_instancia;
    // Writes the installer into a fresh private folder and starts it detached, in its passive mode.
    std::function<Status(const std::string& conteudo, const std::string& nome_arquivo)> iniciar_instalador;
    // Ends the process at once with this status (the installer has started); the real one never returns.
    std::function<void(int codigo)> encerrar_processo;
    std::chrono::seconds intervalo = INTERVALO_VERIFICACAO;
    // The check task and the installations; stopped and joined when the event loop has ended.
    TarefasParaveis tarefas{};
};

struct Atualizador {
    std::string endpoint;  // https://<update host>/zozoza-pdv/latest.json
    ChavePublica chave;
};

// Fails when the update host or the public key is missing, or the key does not decode.
Resultado<Atualizador> construir_atualizador(const Configuracao& config);

// Asks the manifest: nothing when there is no newer release than this build's (HTTP 204, or a version
// not above it). A failure has a describing text.
Resultado<std::optional<Manifesto>> verificar(const Atualizador& atualizador, plataforma::Http& http,
                                              std::stop_token parar);

// Downloads the release's installer with `ao_receber` called per chunk, verifies the whole file against
// its signature, then releases the instance lock, starts the installer and ends the process. Nothing is
// written or started unless the signature holds. Returns only on failure, or when ending was faked.
Status baixar_e_instalar(const Atualizador& atualizador, const Manifesto& manifesto,
                         const FacilidadesAtualizacao& f, const plataforma::AoReceberBloco& ao_receber,
                         std::stop_token parar);

// The installer's file name: the address's last path segment when it is a plain file name.
std::string nome_instalador(std::string_view url);

}  // namespace zozoza
