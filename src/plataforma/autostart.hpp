// Start at the user's logon: the facility that registers, unregisters and reports the program.
#pragma once

#include <memory>
#include <string>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

struct Autostart {
    virtual ~Autostart() = default;
    // Registered and not turned off by the user.
    virtual Resultado<bool> ativado() = 0;
    virtual Status ativar() = 0;
    virtual Status desativar() = 0;
};

// `nome` is the display name, `identificador` names the entry, `executavel` is what logon starts
// (with no arguments).
std::unique_ptr<Autostart> criar_autostart(const std::string& nome, const std::string& identificador,
                                           const std::string& executavel);

// Full path of the running executable.
std::string caminho_executavel();

}  // namespace zozoza::plataforma
