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
#include "nucleo/terminal/configuracao.hpp"
#include "nucleo/diario/diagnostico.hpp"
#include "nucleo/diario/diario.hpp"
#include "nucleo/atualizacao/falha_atualizacao.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/ambiente.hpp"
#include "plataforma/arquivo_diario.hpp"
#include "plataforma/instancia_unica.hpp"
#include "plataforma/pasta_dados.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/shell.hpp"
#include "plataforma/versoes.hpp"

namespace zozoza {
namespace {

int falha_fatal(const std::string& causa) {
    std::cerr << "error while building " << NOME << ": " << causa << std::endl;
    return 1;
}

std::optional<std::filesystem::path> sob(const std::optional<std::filesystem::path>& base) {
    if (!base) return std::nullopt;
    return *base / std::string(IDENTIFICADOR);
}

std::optional<std::string> variavel(const char* nome) { return plataforma::variavel_ambiente(nome); }

}  // namespace

FontesDiagnostico fontes_diagnostico(plataforma::Autostart& autostart,
                                     plataforma::DispositivosSerial& dispositivos,
                                     Resultado<Configuracao> configuracao) {
    const auto estado = sob(plataforma::pasta_estado_local());
    const auto execucao = variavel("XDG_RUNTIME_DIR");
    return FontesDiagnostico{
        .versoes_bibliotecas = plataforma::versoes_bibliotecas(),
        .variavel = variavel,
        .configuracao = std::move(configuracao),
        .pastas = {{"data", sob(plataforma::pasta_dados_local())},
                   {"cache", sob(plataforma::pasta_cache_local())},
                   {"state (log)", estado},
                   {"runtime", execucao ? std::optional<std::filesystem::path>(*execucao) : std::nullopt}},
        .lembrado = caminho_lembrado(plataforma::pasta_dados_local()),
        .inicio_com_computador = [&autostart] { return autostart.ativado(); },
        .portas = [&dispositivos] { return dispositivos.listar(); },
        .diario = estado ? std::optional(*estado / std::string(ARQUIVO_DIARIO)) : std::nullopt};
}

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
