// What the program's operations reach: the shell, the facilities and the settings.
#pragma once

#include <filesystem>
#include <optional>

#include "main/configuracao.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/shell.hpp"
#include "serial/registro.hpp"

namespace zozoza {

class Tarefas;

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
};

}  // namespace zozoza
