// Window operations shared by the tray, the page and the single-instance handling, and the commands
// with which the PDV web leaves its own page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/uma_vez.hpp"
#include "nucleo/contexto.hpp"

namespace zozoza {

// Shows the window `main`, takes it out of the minimised state and focuses it.
void mostrar_janela(Contexto& contexto);

// Command `alternar_tela_cheia` and the tray's `tela-cheia`: into full screen or out of it.
void alternar_tela_cheia(Contexto& contexto);

// Command `desconectar`: leaves the page for a blank one and waits for it, clears the browsing data,
// empties the remembered terminal, puts the window back in the start profile and opens the PDV address.
// `pronto` runs once, on the event-loop thread, after the clearing has completed (or when the page
// could not be left or the clearing could not start), with the command's outcome.
void desconectar(Contexto& contexto, UmaVez<void(Status)> pronto);

// The tray's "Recarregar o PDV": ends a page that does not answer (the start page follows), starts a
// new attempt on the start page, reloads anything else through the web view; then brings the window
// forward. It also ends a hold after too many recoveries.
void recarregar_pdv(Contexto& contexto);

// A key the window handles itself: F11 switches full screen as `alternar_tela_cheia` does.
void tratar_atalho(Contexto& contexto, const std::string& rotulo, plataforma::Atalho atalho);

// The management panel's address for `destino`: its add-computer page for exactly
// "adicionar-computador", the panel base for anything else.
std::string endereco_painel(const std::string& painel, const std::optional<std::string>& destino);

// Command `abrir_painel`: opens that address in the default browser without waiting for it.
Status abrir_painel(Contexto& contexto, const std::optional<std::string>& destino);

}  // namespace zozoza
