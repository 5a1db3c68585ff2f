// What the program's operations reach: the shell, the facilities and the settings.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "nucleo/terminal/configuracao.hpp"
#include "nucleo/postador.hpp"
#include "base/verificador_thread.hpp"
#include "plataforma/abrir_endereco.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/shell.hpp"
#include "serial/registro.hpp"

namespace zozoza {

class Tarefas;
struct ItemAoLigar;
struct Recuperacao;
class Atualizacao;
class ChamadasEmVoo;
struct AberturasPorOrigem;

// Each made by its own subsystem, which knows the type.
std::shared_ptr<Recuperacao> nova_recuperacao();
std::shared_ptr<ChamadasEmVoo> novas_chamadas_em_voo();
std::shared_ptr<AberturasPorOrigem> novas_aberturas_por_origem();

// The serial bridge's parts, built whole by the owner: the workers its commands run on, the open ports
// and the devices they open.
struct PartesSerial {
    Tarefas& tarefas;
    serial::RegistroPortas& portas;
    plataforma::DispositivosSerial& dispositivos;
};

struct Contexto {
    plataforma::Shell& shell;
    plataforma::Autostart& autostart;
    const Configuracao& config;  // the owner's one copy
    std::optional<std::filesystem::path> caminho_lembrado;
    // The facilities the owner built beyond the window, each whole or not at all (a unit test builds the
    // ones it exercises); a command whose facility is not here answers as not found.
    std::optional<PartesSerial> serial{};
    std::optional<std::reference_wrapper<Atualizacao>> atualizacao{};
    // Hands an address to the desktop's default handler (the browser, the e-mail program).
    std::function<Status(const std::string&)> abrir_endereco = plataforma::abrir_endereco;
    // The tray's copy of the support report: the report, made on a worker (it lists the serial ports and
    // reads the log), and the desktop's clipboard it goes to, on the event-loop thread. Empty where there
    // is no such facility: the item then does nothing.
    std::function<std::string()> relatorio_suporte{};
    std::function<Status(const std::string&)> copiar_texto{};
    // The `ao-ligar` check item's slot: absent until the tray is built.
    std::shared_ptr<ItemAoLigar> item_ao_ligar{};
    // The window's and the bridge's own bookkeeping, made with the context and always there (shared, so
    // their types stay out of this header): the automatic recoveries of a dead or hung page, the calls
    // waiting for their answer per origin, how often each origin had the browser opened (`abrir_painel`),
    // and, counted apart, how often each origin's mail and phone links went to the desktop.
    std::shared_ptr<Recuperacao> recuperacao = nova_recuperacao();
    std::shared_ptr<ChamadasEmVoo> em_voo = novas_chamadas_em_voo();
    std::shared_ptr<AberturasPorOrigem> aberturas = novas_aberturas_por_origem();
    std::shared_ptr<AberturasPorOrigem> aberturas_externas = novas_aberturas_por_origem();
    // What only the event-loop thread may run checks it: the calls, the tray's menu, the recoveries.
    VerificadorThread laco;
    // What posts a task that reaches this context: a task whose turn comes once the context is gone is
    // dropped, never run on it.
    Postador postador{shell};
    // The start page told of a failure (no internet, the PDV web down) and the PDV web has not opened since.
    bool inicio_em_falha = false;
};

}  // namespace zozoza
