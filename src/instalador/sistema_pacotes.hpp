// The package manager as the privileged update step uses it: dpkg-deb, dpkg-query, dpkg and apt-get,
// each started by its full path with a fixed environment, never through a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/resultado.hpp"
#include "instalador/verificacao_pacote.hpp"

namespace zozoza::instalador {

struct Saida {
    int status = -1;    // the exit status
    std::string texto;  // standard output and error together
};

// Runs argv[0] (a full path) with the rest as its arguments, /dev/null as its input and every signal
// at its default; fails when it cannot be started, when its end cannot be waited for, or when it ended
// on a signal.
Resultado<Saida> rodar(const std::vector<std::string>& argv);

// Package and Version of the .deb at `arquivo`.
Resultado<CamposPacote> campos_do_pacote(const std::filesystem::path& arquivo);

// The installed version of zozoza-pdv, nothing when it is not installed.
Resultado<std::optional<std::string>> versao_instalada();

// dpkg --compare-versions a gt b.
bool versao_acima(const std::string& a, const std::string& b);

// apt-get installs the file (bringing any new dependency, removing nothing). The error is apt's last
// error line.
Status instalar_pacote(const std::filesystem::path& arquivo);

}  // namespace zozoza::instalador
