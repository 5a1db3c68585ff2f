// Entry point: the log of standard error first, so that start-up's own lines reach it, then start-up.
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/avisos.hpp"
#include "base/identidade.hpp"
#include "nucleo/diario/diario.hpp"
#include "app/inicio.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/arquivo_diario.hpp"
#include "plataforma/pasta_dados.hpp"

namespace {

// Opens $XDG_STATE_HOME/com.zozoza.pdv/zozoza-pdv.log (the local application-data folder on Windows).
// The folder is taken now, on the main thread, before anything can change the environment.
zozoza::Diario::Abrir abrir_diario() {
    auto pasta = zozoza::plataforma::pasta_estado_local();
    // A folder refused because another user could change it is said once here; the writer itself drops
    // lines silently, as for any other failure.
    if (pasta) {
        const auto propria = *pasta / std::string(zozoza::IDENTIFICADOR);
        auto feita = zozoza::plataforma::criar_pasta_privada(propria);
        if (!feita && feita.erro().find(zozoza::plataforma::TEXTO_PASTA_ALHEIA) != std::string::npos)
            std::cerr << zozoza::NOME << ": no log is kept: " << feita.erro() << std::endl;
    }
    return [pasta]() -> zozoza::Resultado<std::unique_ptr<zozoza::plataforma::ArquivoDiario>> {
        if (!pasta) return zozoza::erro("no folder for the log");
        return zozoza::plataforma::abrir_arquivo_diario(
            *pasta / std::string(zozoza::IDENTIFICADOR) / std::string(zozoza::ARQUIVO_DIARIO), zozoza::LIMITE_DIARIO);
    };
}

// While it lives, the libraries' own messages (GLib's warnings) go to the log too.
struct MensagensBibliotecas {
    explicit MensagensBibliotecas(zozoza::Diario& diario) {
        zozoza::plataforma::espelhar_mensagens_bibliotecas(
            [&diario](std::string_view l) { diario.registrar(l); });
    }
    ~MensagensBibliotecas() { zozoza::plataforma::espelhar_mensagens_bibliotecas({}); }
};

}  // namespace

int main(int argc, char** argv) {
    // Read-only, for a support call: not a start, so not logged either.
    if (argc == 2 && argv[1] == zozoza::OPCAO_DIAGNOSTICO) return zozoza::diagnosticar();
    zozoza::Diario diario(abrir_diario(), zozoza::plataforma::cabecalho_linha);
    zozoza::EspelhamentoErros espelho(diario);
    MensagensBibliotecas bibliotecas(diario);
    // These two go to the log only: standard error keeps just the program's own lines.
    diario.registrar(std::string(zozoza::NOME) + " " + std::string(zozoza::VERSAO) + " started");
    zozoza::definir_diario_do_processo(&diario);
    int codigo = zozoza::iniciar(std::vector<std::string>(argv, argv + argc));
    zozoza::resumir_avisos();
    diario.registrar("ended with status " + std::to_string(codigo));
    zozoza::definir_diario_do_processo(nullptr);
    return codigo;
}
