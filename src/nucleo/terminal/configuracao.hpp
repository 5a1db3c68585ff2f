// Deployment settings: baked in at build time; development builds may override them from a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/resultado.hpp"

namespace zozoza {

struct Configuracao {
    std::string origem_pdv;  // "https://pdv.example" (scheme, host, optional port)
    std::string painel;      // management panel base
    std::string email_suporte;
    std::string host_atualizacao;                       // "host" or "host:port"
    std::string chave_publica;                          // Base64 Minisign public key
    std::vector<std::string> sondas_internet;           // the two internet probes, in order
    std::optional<std::filesystem::path> certificados;  // extra trusted PEM (development builds)

    std::string endereco_pdv() const { return origem_pdv + "/computador"; }
};

// The values baked into this executable.
Configuracao configuracao_embutida();

// Each setting in its form: origins exactly https://host[:port], probes absolute https URLs, the update
// host host[:port], the support mailbox a plain address. The error names the key and the value.
Status validar_configuracao(const Configuracao& config);

// Applies the keys present in a JSON settings text over `base`. Fails with a description of what is
// wrong (malformed JSON, a key of the wrong type, an unknown key).
Resultado<Configuracao> aplicar_configuracao_teste(const Configuracao& base, const std::string& json);

// The settings this process runs with. In a development build, the file named by ZOZOZA_CONFIG_TESTE
// (when set) overrides the baked values; a release build reads nothing.
Resultado<Configuracao> carregar_configuracao();

}  // namespace zozoza
