// The window `main`: its creation, its two size profiles and the move to the PDV web.
#pragma once

#include <string>
#include <string_view>

#include "nucleo/contexto.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "base/resultado.hpp"

namespace zozoza {

inline constexpr plataforma::Tamanho TAMANHO_INICIAL{960, 640};
inline constexpr plataforma::Tamanho MINIMO_INICIO{900, 600};
inline constexpr plataforma::Tamanho MINIMO_PDV{900, 640};
// The start page told that the PDV web failed to load: it explains the outage before it tries again.
inline constexpr std::string_view PAGINA_SEM_CONEXAO = "zozoza://app/index.html?sem-conexao";

// How the window is built for a remembered record.
plataforma::ConfigJanela config_janela(const Lembrado& lembrado);

Status criar_janela(Contexto& contexto);
// Command `abrir_pdv`.
Status abrir_pdv(Contexto& contexto);

// The shell's report that a main-frame load failed or did not commit in time: the start page takes over
// with its no-connection screen, and brings the PDV web back once it answers. A built-in page that
// failed is left alone (there is nothing better to show).
void carga_falhou(Contexto& contexto, const std::string& rotulo, const std::string& url);
// True when the window shows a built-in page (the start page, in any of its forms).
bool mostra_pagina_local(plataforma::Janela& janela);

void perfil_pdv(Contexto& contexto);
void perfil_inicio(Contexto& contexto);

}  // namespace zozoza
