// The report `zozoza-pdv --diagnostico` prints for a support call: what this computer runs, with which
// settings and folders, and the end of the log. Never a secret: the baked key is public, and is given
// by its id; the log's lines come without the user names, passwords, queries and fragments of the
// addresses they name.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/resultado.hpp"
#include "nucleo/terminal/configuracao.hpp"
#include "plataforma/porta_serial.hpp"

namespace zozoza {

inline constexpr std::size_t LINHAS_DIARIO_DIAGNOSTICO = 50;

struct PastaDiagnostico {
    std::string nome;                           // "dados", "cache", "estado", "execução"
    std::optional<std::filesystem::path> pasta;  // nothing: the platform could not tell
};

// What the report is made of, each read by the caller's facility (fakes in the tests).
struct FontesDiagnostico {
    std::string versoes_bibliotecas;  // "WebKitGTK 2.50.1, GTK 3.24.38"
    std::function<std::optional<std::string>(const char* nome)> variavel;
    Resultado<Configuracao> configuracao;
    std::vector<PastaDiagnostico> pastas;
    std::optional<std::filesystem::path> lembrado;
    std::function<Resultado<bool>()> inicio_com_computador;
    std::function<Resultado<std::vector<plataforma::InfoPorta>>()> portas;
    std::optional<std::filesystem::path> diario;
};

// The report, one "name: value" line each, then the log's last lines. Reads only; never fails: what
// cannot be read says why in its place.
std::string relatorio_diagnostico(const FontesDiagnostico& fontes);

}  // namespace zozoza
