// The window `main`: its creation, its two size profiles and the move to the PDV web.
#pragma once

#include "main/contexto.hpp"
#include "main/lembrado.hpp"
#include "base/resultado.hpp"

namespace zozoza {

inline constexpr plataforma::Tamanho TAMANHO_INICIAL{960, 640};
inline constexpr plataforma::Tamanho MINIMO_INICIO{900, 600};
inline constexpr plataforma::Tamanho MINIMO_PDV{1024, 640};

// How the window is built for a remembered record.
plataforma::ConfigJanela config_janela(const Lembrado& lembrado);

Status criar_janela(Contexto& contexto);
// Command `abrir_pdv`.
Status abrir_pdv(Contexto& contexto);

void perfil_pdv(Contexto& contexto);
void perfil_inicio(Contexto& contexto);

}  // namespace zozoza
