// What the program's operations reach: the shell, the facilities and the settings.
#pragma once

#include <filesystem>
#include <optional>

#include "main/configuracao.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/shell.hpp"

namespace zozoza {

struct FacilidadesAtualizacao;

struct Contexto {
    plataforma::Shell& shell;
    plataforma::Autostart& autostart;
    Configuracao config;
    std::optional<std::filesystem::path> caminho_lembrado;
    FacilidadesAtualizacao* atualizacao = nullptr;  // the self-update's facilities; none in some tests
};

}  // namespace zozoza
