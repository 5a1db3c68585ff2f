// Start-up: one instance, settings, then the application that owns every part and runs the event loop.
#include "main/inicio.hpp"

#include <iostream>
#include <memory>

#include "base/identidade.hpp"
#include "main/aplicacao.hpp"
#include "main/configuracao.hpp"
#include "main/falha_atualizacao.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/shell.hpp"

namespace zozoza {
namespace {

int falha_fatal(const std::string& causa) {
    std::cerr << "error while building " << NOME << ": " << causa << std::endl;
    return 1;
}

}  // namespace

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
    if (instancia == plataforma::Instancia::encaminhada) return 0;

    auto aplicacao = Aplicacao::montar(std::move(*config), executavel, *encaminhamento,
                                       falha_dos_argumentos(argumentos, std::chrono::system_clock::now()));
    if (!aplicacao) return falha_fatal(aplicacao.erro());
    return (*aplicacao)->executar();
}

}  // namespace zozoza
