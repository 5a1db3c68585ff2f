// The one privileged step of an update, started by the update installer through pkexec: reads a .deb
// from standard input, and installs it only when it is zozoza-pdv, signed by the release key built into
// this package for this platform, and above the installed version. Anything else changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "instalador/sistema_pacotes.hpp"
#include "instalador/verificacao_pacote.hpp"
#include "main/configuracao.hpp"
#include "plataforma/descritor.hpp"
#include "plataforma/erro_sistema.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zozoza;
using namespace zozoza::instalador;

// Releases are a few megabytes; this only keeps a caller from filling root's memory.
constexpr std::size_t TAMANHO_MAXIMO = 512u << 20;

Resultado<std::string> ler_entrada() {
    std::string conteudo;
    char bloco[65536];
    for (;;) {
        auto n = ::read(STDIN_FILENO, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return erro("the package cannot be read: " + plataforma::texto_erro_sistema(errno));
        if (n == 0) return conteudo;
        conteudo.append(bloco, static_cast<std::size_t>(n));
        if (conteudo.size() > TAMANHO_MAXIMO) return erro("the package is larger than 512 MiB");
    }
}

// A folder of root's own for the verified file, gone when the step ends. Readable by others so that
// apt's unprivileged download step can read the file without a warning.
struct PastaPrivada {
    fs::path caminho;
    ~PastaPrivada() {
        std::error_code ignorado;
        if (!caminho.empty()) fs::remove_all(caminho, ignorado);
    }
};

Status gravar(PastaPrivada& pasta, const fs::path& arquivo, const std::string& conteudo) {
    std::string modelo = "/tmp/zozoza-pdv-pacote-XXXXXX";
    if (!::mkdtemp(modelo.data()) || ::chmod(modelo.c_str(), 0755) != 0)
        return erro(plataforma::texto_erro_sistema(errno));
    pasta.caminho = modelo;
    plataforma::Descritor fd{::open((pasta.caminho / arquivo).c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (!fd || !plataforma::escrever_tudo(fd.get(), conteudo))
        return erro(plataforma::texto_erro_sistema(errno));
    return sucesso();
}

Status recusar(const std::string& motivo) { return erro("refused: " + motivo); }

Status atualizar(const std::string& assinatura) {
    auto chave = ler_chave_publica(configuracao_embutida().chave_publica);
    if (!chave) return recusar("this package has no usable release key: " + chave.erro());
    auto conteudo = ler_entrada();
    if (!conteudo) return recusar(conteudo.erro());
    // Nothing of the file is looked at before its signature holds.
    auto versao = versao_assinada(*chave, assinatura, *conteudo);
    if (!versao) return recusar(versao.erro());
    PastaPrivada pasta;
    const fs::path nome = std::string(PACOTE) + "_" + *versao + ".deb";
    if (auto gravado = gravar(pasta, nome, *conteudo); !gravado) return erro(gravado.erro());
    auto campos = campos_do_pacote(pasta.caminho / nome);
    if (!campos) return recusar(campos.erro());
    auto instalada = versao_instalada();
    if (!instalada) return recusar(instalada.erro());
    if (auto aceito = conferir_pacote(*campos, *versao, *instalada, versao_acima); !aceito)
        return recusar(aceito.erro());
    if (auto instalado = instalar_pacote(pasta.caminho / nome); !instalado)
        return erro("the installation failed: " + instalado.erro());
    auto depois = versao_instalada();
    if (!depois || !*depois || **depois != *versao)
        return erro("the installation failed: apt-get finished but " + std::string(PACOTE) + " " + *versao +
                    " is not installed");
    std::cout << PACOTE << ' ' << *versao << " installed" << std::endl;
    return sucesso();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0]
                  << " SIGNATURE < zozoza-pdv.deb  (SIGNATURE: the .minisig file, Base64)\n";
        return 2;
    }
    if (::geteuid() != 0) {
        std::cerr << "refused: this step installs packages and must run as root, through pkexec\n";
        return 1;
    }
    auto feito = atualizar(argv[1]);
    if (!feito) {
        std::cerr << feito.erro() << '\n';
        return 1;
    }
    return 0;
}
