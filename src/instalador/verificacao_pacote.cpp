// What the privileged update step accepts: a .deb signed by the release key for this package, whose
// fields match what the signature says, and only above the installed version.
#include "instalador/verificacao_pacote.hpp"

#include <algorithm>

namespace zozoza::instalador {
namespace {

// Digits and dots only, as the project's own versions are: a Debian version and a semantic one then
// order alike, and nothing odd reaches a command line or a message.
bool versao_simples(std::string_view v) {
    return !v.empty() && v.size() <= 64 && v.front() != '.' && v.back() != '.' &&
           std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

Resultado<AssinaturaPacote> conferir_assinatura_pacote(const ChavePublica& chave,
                                                       std::string_view assinatura_base64) {
    auto assinatura = ler_assinatura(assinatura_base64);
    if (!assinatura) return erro("the package's signature cannot be used: " + assinatura.erro());
    if (!assinatura->prehash)
        return erro("the package's signature cannot be used: it is of the legacy kind, which this step "
                    "does not take");
    auto verificacao = VerificacaoEmFluxo::iniciar(chave, *assinatura);
    if (!verificacao) return erro(texto_assinatura_invalida(verificacao.erro()));
    const std::string& comentario = assinatura->comentario_confiavel;
    const std::string inicio = std::string(PACOTE) + " ", fim = " " + std::string(PLATAFORMA_DEB);
    if (comentario.size() > inicio.size() + fim.size() && comentario.starts_with(inicio) &&
        comentario.ends_with(fim)) {
        auto versao = comentario.substr(inicio.size(), comentario.size() - inicio.size() - fim.size());
        if (versao_simples(versao)) return AssinaturaPacote{versao, std::move(*verificacao)};
    }
    return erro(
        "the package's signature is not for a zozoza-pdv package of this platform (trusted comment \"" +
        comentario + "\")");
}

Resultado<std::string> versao_assinada(const ChavePublica& chave, std::string_view assinatura_base64,
                                       std::string_view conteudo) {
    auto assinatura = conferir_assinatura_pacote(chave, assinatura_base64);
    if (!assinatura) return erro(assinatura.erro());
    assinatura->verificacao.acrescentar(conteudo);
    if (auto valida = assinatura->verificacao.concluir(); !valida)
        return erro(texto_assinatura_invalida(valida.erro()));
    return assinatura->versao;
}

std::string texto_assinatura_invalida(const std::string& motivo) {
    return "the package's signature is not valid: " + motivo;
}

Status conferir_pacote(const CamposPacote& campos, const std::string& versao_assinada,
                       const std::optional<std::string>& versao_instalada, const VersaoAcima& acima) {
    if (campos.pacote != PACOTE)
        return erro("the package is " + campos.pacote + ", not " + std::string(PACOTE));
    if (campos.versao != versao_assinada)
        return erro("the package's version " + campos.versao + " is not the signed version " +
                    versao_assinada);
    if (!versao_instalada) return erro(std::string(PACOTE) + " is not installed here; this only updates it");
    if (!acima(campos.versao, *versao_instalada))
        return erro("version " + campos.versao + " is not above the installed " + *versao_instalada);
    return sucesso();
}

}  // namespace zozoza::instalador
