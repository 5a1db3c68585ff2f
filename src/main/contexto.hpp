// What the program's operations reach: the shell, the facilities and the settings.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "main/configuracao.hpp"
#include "main/postador.hpp"
#include "main/verificador_thread.hpp"
#include "plataforma/abrir_endereco.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/shell.hpp"
#include "serial/registro.hpp"

namespace zozoza {

class Tarefas;
struct ItemAoLigar;
struct Recuperacao;
struct FacilidadesAtualizacao;
class ChamadasEmVoo;
struct AberturasPorOrigem;

struct Contexto {
    plataforma::Shell& shell;
    plataforma::Autostart& autostart;
    Configuracao config;
    std::optional<std::filesystem::path> caminho_lembrado;
    // Workers of the asynchronous commands and the serial bridge; the commands that need one that is
    // missing answer as not found.
    Tarefas* tarefas = nullptr;
    serial::RegistroPortas* portas = nullptr;
    plataforma::DispositivosSerial* dispositivos_serial = nullptr;
    // Hands an address to the desktop's default handler (the browser, the e-mail program).
    std::function<Status(const std::string&)> abrir_endereco = plataforma::abrir_endereco;
    // The tray's copy of the support report: the report, made on a worker (it lists the serial ports and
    // reads the log), and the desktop's clipboard it goes to, on the event-loop thread. Empty where there
    // is no such facility: the item then does nothing.
    std::function<std::string()> relatorio_suporte{};
    std::function<Status(const std::string&)> copiar_texto{};
    // The `ao-ligar` check item's slot: absent until the tray is built.
    std::shared_ptr<ItemAoLigar> item_ao_ligar{};
    // Automatic recoveries of a dead web content process: absent where none are made.
    std::shared_ptr<Recuperacao> recuperacao{};
    // Calls waiting for their answer, per origin: absent where nothing caps them.
    std::shared_ptr<ChamadasEmVoo> em_voo{};
    // How often each origin had the browser opened (`abrir_painel`): absent where nothing limits it.
    std::shared_ptr<AberturasPorOrigem> aberturas{};
    FacilidadesAtualizacao* atualizacao = nullptr;  // the self-update's facilities; none in some tests
    // What only the event-loop thread may run checks it: the calls, the tray's menu, the recoveries.
    VerificadorThread laco;
    // What posts a task that reaches this context: a task whose turn comes once the context is gone is
    // dropped, never run on it.
    Postador postador{shell};
    // The start page told of a failure (no internet, the PDV web down) and the PDV web has not opened since.
    bool inicio_em_falha = false;
};

}  // namespace zozoza
