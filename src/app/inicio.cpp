// Start-up: one instance, settings, then the application that owns every part and runs the event loop.
#include "app/inicio.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <memory>

#include "base/avisos.hpp"
#include "base/identidade.hpp"
#include "app/aplicacao.hpp"
#include "app/fontes_diagnostico.hpp"
#include "nucleo/terminal/configuracao.hpp"
#include "nucleo/diario/diagnostico.hpp"
#include "nucleo/atualizacao/falha_atualizacao.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/shell.hpp"

namespace zozoza {
namespace {

int falha_fatal(const std::string& causa) {
    std::cerr << "error while building " << NOME << ": " << causa << std::endl;
    return 1;
}

}  // namespace

int diagnosticar() {
    auto autostart = plataforma::criar_autostart(std::string(NOME), std::string(IDENTIFICADOR),
                                                 plataforma::caminho_executavel());
    auto dispositivos = plataforma::criar_dispositivos_serial();
    std::cout << relatorio_diagnostico(fontes_diagnostico(*autostart, *dispositivos, carregar_configuracao()))
              << std::flush;
    return 0;
}

int iniciar(const std::vector<std::string>& argumentos) {
    // Read before anything else: an installer may replace the file while this process runs.
    const auto executavel = plataforma::caminho_executavel();
    auto config = carregar_configuracao();
    if (!config) return falha_fatal(config.erro());

    // Outlives the application, which hooks itself up to it while it exists.
    // Shared with the facility, which may call on any thread for as long as the process runs.
    auto encaminhamento = std::make_shared<Encaminhamento>();
    auto instancia = plataforma::reivindicar_instancia(
        std::string(IDENTIFICADOR), argumentos, [encaminhamento](plataforma::MensagemInstancia mensagem) {
            encaminhamento->entregar(std::move(mensagem));
        });
    if (instancia == plataforma::Instancia::encaminhada) {
        avisar("instancia", "another start of the program is running: handed over to it, this start ends");
        return 0;
    }

    auto aplicacao = Aplicacao::montar(std::move(*config), executavel, *encaminhamento,
                                       falha_dos_argumentos(argumentos, std::chrono::system_clock::now()));
    if (!aplicacao) return falha_fatal(aplicacao.erro());
    return (*aplicacao)->executar();
}

}  // namespace zozoza
