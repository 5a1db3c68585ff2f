// Bringing the window forward.
#include "main/janela_comandos.hpp"

#include "base/identidade.hpp"

namespace zozoza {

void mostrar_janela(Contexto& contexto) {
    auto* janela = contexto.shell.janela(std::string(ROTULO_JANELA));
    if (!janela) return;
    janela->mostrar();
    janela->desminimizar();
    janela->focar();
}

}  // namespace zozoza
