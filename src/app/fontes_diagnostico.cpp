// What the support report reads on this computer: versions, settings, folders, start at logon, serial ports
// and the log, each through the platform's facilities.
#include "app/fontes_diagnostico.hpp"

#include <filesystem>
#include <optional>

#include "base/identidade.hpp"
#include "nucleo/diario/diario.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "plataforma/ambiente.hpp"
#include "plataforma/pasta_dados.hpp"
#include "plataforma/versoes.hpp"

namespace zozoza {
namespace {

// Gathers the report's sources in two ways: folders, library versions and the runtime variable are
// read while the result is built, but the autostart state and the port list stay callbacks, run
// only when called. A base folder that is missing stays an empty optional, never a path made of
// the identifier alone.
std::optional<std::filesystem::path> sob(const std::optional<std::filesystem::path>& base) {
    if (!base) return std::nullopt;
    return *base / std::string(IDENTIFICADOR);
}

std::optional<std::string> variavel(const char* nome) { return plataforma::variavel_ambiente(nome); }

}  // namespace

// The settings come as a Resultado so that a failed load can be passed on too, as `--diagnostico`
// does without checking it.
FontesDiagnostico fontes_diagnostico(plataforma::Autostart& autostart,
                                     plataforma::DispositivosSerial& dispositivos,
                                     Resultado<Configuracao> configuracao) {
    // Used twice below, as a listed folder and as the log's parent; main.cpp joins the same parts
    // when it opens the log, so the two must change together.
    const auto estado = sob(plataforma::pasta_estado_local());
    // Listed as it stands, without the program's own subfolder.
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

}  // namespace zozoza
