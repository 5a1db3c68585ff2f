// The way from the program to the PDV web: DOM events dispatched on the page's window.
#pragma once

#include <string>
#include <string_view>

#include "nucleo/contexto.hpp"

namespace zozoza {

inline constexpr std::string_view EVENTO_APP = "zozoza-pdv-app";
inline constexpr std::string_view EVENTO_ATUALIZACAO = "zozoza-pdv-atualizacao";
inline constexpr std::string_view EVENTO_PROGRESSO = "zozoza-pdv-progresso";
inline constexpr std::string_view EVENTO_ATUALIZACAO_FALHOU = "zozoza-pdv-atualizacao-falhou";

// True when `endereco` (a normalised URL) lies under the PDV web origin: it starts with origin + "/".
bool pdv_carregado(const std::optional<std::string>& endereco, const std::string& origem_pdv);
bool pdv_carregado(plataforma::Janela& janela, const std::string& origem_pdv);

// "window.dispatchEvent(new CustomEvent('<nome>', { detail: <detalhe> }))"; `detalhe` is a JavaScript
// literal the caller has formed (a quoted, escaped string or a decimal number).
std::string script_evento(std::string_view nome, std::string_view detalhe);

// The help link the start page is pointed at when the PDV web is not shown.
std::string script_ajuda(const std::string& email_suporte);

// For the tray: brings the window forward, then sends `zozoza-pdv-app` with `detalhe` ("ajuda" or
// "desconectar") when the PDV web is shown; for "ajuda" elsewhere it opens the help mail link.
// Event-loop thread.
void enviar_evento_app(Contexto& contexto, const std::string& detalhe);

// Sends the event to the window `main` when it shows the PDV web; otherwise it is dropped. Callable
// from any thread: the check and the dispatch run on the event loop, in posting order.
void despachar_evento(Contexto& contexto, std::string nome, std::string detalhe);

}  // namespace zozoza
