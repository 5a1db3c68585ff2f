// The one privileged step of an update, started by the update installer through pkexec: reads a .deb
// from standard input, and installs it only when it is zozoza-pdv, signed by the release key built into
// this package for this platform, and above the installed version. Anything else changes nothing.
// Before anything is read, the step makes its own process state (mundo_proprio.hpp): what its caller
// set never reaches apt and dpkg.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "instalador/mundo_proprio.hpp"
#include "instalador/recepcao_pacote.hpp"
#include "instalador/sistema_pacotes.hpp"
#include "instalador/verificacao_pacote.hpp"
#include "nucleo/terminal/configuracao.hpp"
#include "plataforma/posix/descritor.hpp"
#include "plataforma/erro_sistema.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zozoza;
using namespace zozoza::instalador;

// Places only root can write: one run at a time, and its package in a folder of its own that the next
// run clears when a run was killed before its clean-up.
const fs::path TRAVA = "/run/zozoza-pdv-instalar-atualizacao.lock";
const fs::path PASTA = "/run/zozoza-pdv-instalar-atualizacao";

// The folder for the verified file, gone when the step ends. Readable by others so that apt's
// unprivileged download step can read the file without a warning.
struct PastaPrivada {
    PastaPrivada() { limpar(); }
    ~PastaPrivada() { limpar(); }
    static void limpar() {
        std::error_code ignorado;
        fs::remove_all(PASTA, ignorado);
    }
};

Status recusar(const std::string& motivo) { return erro("refused: " + motivo); }

Status parado() {
    if (int sinal = pedido_de_parada(); sinal != 0)
        return recusar("stopped by signal " + std::to_string(sinal) + " before the installation");
    return sucesso();
}

// The package read from standard input into `arquivo`, its signature checked as it streams.
Status receber(AssinaturaPacote& assinatura, const fs::path& arquivo) {
    if (::mkdir(PASTA.c_str(), 0755) != 0) return erro(PASTA.string() + ": " + plataforma::texto_erro_sistema(errno));
    plataforma::Descritor fd{
        ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (!fd) return erro(arquivo.string() + ": " + plataforma::texto_erro_sistema(errno));
    const auto prazo = std::chrono::steady_clock::now() + PRAZO_PACOTE;
    if (auto recebido = receber_pacote(STDIN_FILENO, fd.get(), assinatura.verificacao, TAMANHO_MAXIMO_PACOTE,
                                       prazo, pedido_de_parada);
        !recebido)
        return recusar(recebido.erro());
    if (auto valida = assinatura.verificacao.concluir(); !valida)
        return recusar(texto_assinatura_invalida(valida.erro()));
    return sucesso();
}

Status atualizar(const std::string& assinatura_base64) {
    auto trava = travar_execucao(TRAVA);
    if (!trava) return erro(trava.erro());
    auto chave = ler_chave_publica(configuracao_embutida().chave_publica);
    if (!chave) return recusar("this package has no usable release key: " + chave.erro());
    // The signature is judged before any byte of the file is read.
    auto assinatura = conferir_assinatura_pacote(*chave, assinatura_base64);
    if (!assinatura) return recusar(assinatura.erro());
    const auto& versao = assinatura->versao;
    PastaPrivada pasta;
    const fs::path arquivo = PASTA / (std::string(PACOTE) + "_" + versao + ".deb");
    if (auto recebido = receber(*assinatura, arquivo); !recebido) return recebido;
    auto campos = campos_do_pacote(arquivo);
    if (!campos) return recusar(campos.erro());
    auto instalada = versao_instalada();
    if (!instalada) return recusar(instalada.erro());
    if (auto aceito = conferir_pacote(*campos, versao, *instalada, versao_acima); !aceito)
        return recusar(aceito.erro());
    if (auto p = parado(); !p) return p;
    // From here a signal waits for apt's end (rodar holds it).
    if (auto instalado = instalar_pacote(arquivo); !instalado)
        return erro("the installation failed: " + instalado.erro());
    auto depois = versao_instalada();
    if (!depois || !*depois || **depois != versao)
        return erro("the installation failed: apt-get finished but " + std::string(PACOTE) + " " + versao +
                    " is not installed");
    std::cout << PACOTE << ' ' << versao << " installed" << std::endl;
    return sucesso();
}

int trabalhar(const std::string& assinatura) {
    anotar_pedidos_de_parada();
    auto feito = atualizar(assinatura);
    if (!feito) {
        std::cerr << feito.erro() << std::endl;
        return 1;
    }
    return 0;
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
    if (auto mundo = preparar_mundo(); !mundo) {
        std::cerr << "refused: the step cannot make its own process state: " << mundo.erro() << '\n';
        return 1;
    }
    const std::string assinatura = argv[1];
    return rodar_em_sessao_propria([&] { return trabalhar(assinatura); });
}
