// The installer's download: streamed to a private file while its signature is checked, capped, and
// resumed where a cut transfer left it.
#include "nucleo/atualizacao/download_instalador.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/caminho.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct FecharArquivo {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Arquivo = std::unique_ptr<std::FILE, FecharArquivo>;

// What a kept part belongs to: the file it is the start of, and the server's name for that file.
struct Metadados {
    std::string url, assinatura, validador;
    std::uint64_t total = 0;
};

std::optional<Metadados> ler_metadados(const fs::path& caminho) {
    Arquivo f{plataforma::abrir_arquivo(caminho, "rb")};
    if (!f) return std::nullopt;
    std::string texto(64 * 1024, '\0');  // the program writes well under this
    texto.resize(std::fread(texto.data(), 1, texto.size(), f.get()));
    auto j = json::parse(texto, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    Metadados m;
    try {
        m = {j.at("url").get<std::string>(), j.at("assinatura").get<std::string>(),
             j.at("validador").get<std::string>(), j.at("total").get<std::uint64_t>()};
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return m;
}

Status gravar_metadados(const fs::path& caminho, const Metadados& m) {
    json j{{"url", m.url}, {"assinatura", m.assinatura}, {"validador", m.validador}, {"total", m.total}};
    return plataforma::substituir_arquivo(caminho, j.dump());
}

void apagar(const fs::path& caminho) {
    std::error_code ignorado;
    fs::remove(caminho, ignorado);
}

Status falha_escrita(const fs::path& caminho, int codigo) {
    return erro("cannot write the download to " + texto_utf8(caminho) + ": " +
                plataforma::texto_erro_sistema(codigo));
}

// The bytes of the kept part, fed to the check before the rest is asked for; their count.
Resultado<std::uint64_t> reler_parte(const fs::path& caminho, VerificacaoEmFluxo& verificacao) {
    Arquivo f{plataforma::abrir_arquivo(caminho, "rb")};
    if (!f) return erro(plataforma::texto_erro_sistema(errno));
    std::string bloco(1 << 20, '\0');
    std::uint64_t total = 0;
    while (const auto n = std::fread(bloco.data(), 1, bloco.size(), f.get())) {
        verificacao.acrescentar(std::string_view(bloco.data(), n));
        total += n;
    }
    if (std::ferror(f.get())) return erro(plataforma::texto_erro_sistema(errno));
    return total;
}

// Where one transfer's body goes: the file, the check and the progress.
class Gravacao final : public plataforma::ReceptorHttp {
public:
    Gravacao(const PedidoDownload& p, const AoProgredir& ao_progredir, std::uint64_t inicio,
             VerificacaoEmFluxo verificacao)
        : pedido_(p),
          ao_progredir_(ao_progredir),
          arquivo_(p.pasta / ARQUIVO_PARCIAL),
          dados_(p.pasta / ARQUIVO_PARCIAL_DADOS),
          inicio_(inicio),
          verificacao_(std::move(verificacao)) {}

    Status cabecalho(const plataforma::CabecalhoHttp& c) override {
        if (inicio_ > 0 && c.status == 416) {
            refazer = true;  // the kept part is not a start of what the server has now
            return erro("the server refused the range asked for");
        }
        if (inicio_ > 0 && c.status == 206) {
            if (c.inicio_parte != inicio_ || !c.total_parte || c.total_parte > pedido_.limite_bytes)
                return erro("the server sent another part than the one asked for");
            total_ = c.total_parte;
            return abrir("ab");
        }
        if (c.status < 200 || c.status >= 300)
            return erro(pedido_.url + " answered with HTTP status " + std::to_string(c.status));
        // A whole file: the server ignored the range, or the file changed. Start again from its first byte.
        if (inicio_ > 0) {
            auto nova = VerificacaoEmFluxo::iniciar(pedido_.chave, pedido_.assinatura);
            if (!nova) return erro(nova.erro());
            verificacao_ = std::move(*nova);
            inicio_ = 0;
        }
        total_ = c.tamanho;
        apagar(dados_);
        if (auto aberto = abrir("wb"); !aberto) return aberto;
        // Only a file the server names strongly and whose length it states can be continued later.
        if (c.validador.empty() || !c.tamanho) return sucesso();
        if (gravar_metadados(dados_, {pedido_.url, pedido_.assinatura_base64, c.validador, *c.tamanho}))
            retomavel = true;
        return sucesso();
    }

    Status bloco(std::string_view d) override {
        if (std::fwrite(d.data(), 1, d.size(), f_.get()) != d.size()) return falha_escrita(arquivo_, errno);
        verificacao_.acrescentar(d);
        recebido_ += d.size();
        if (ao_progredir_) ao_progredir_(inicio_ + recebido_, total_);
        return sucesso();
    }

    // The transfer has ended well: the file is whole when its length is the stated one and it matches
    // its signature.
    Status concluir() {
        const std::string falhou = "the installer download failed: ";
        if (!f_) return erro(falhou + "the server sent no file");
        if (std::fflush(f_.get()) != 0) return erro(falhou + falha_escrita(arquivo_, errno).erro());
        f_.reset();
        if (total_ && inicio_ + recebido_ != *total_)
            return erro(falhou + "it ended after " + std::to_string(inicio_ + recebido_) + " of " +
                        std::to_string(*total_) + " bytes");
        if (auto valida = verificacao_.concluir(); !valida)
            return erro(std::string(TEXTO_ASSINATURA_INVALIDA) + valida.erro());
        return sucesso();
    }

    void fechar() { f_.reset(); }

    bool refazer = false;
    bool retomavel = false;

private:
    Status abrir(const char* modo) {
        f_.reset(plataforma::abrir_arquivo(arquivo_, modo));
        if (!f_) return falha_escrita(arquivo_, errno);
        return sucesso();
    }

    const PedidoDownload& pedido_;
    const AoProgredir& ao_progredir_;
    fs::path arquivo_, dados_;
    std::uint64_t inicio_;
    VerificacaoEmFluxo verificacao_;
    std::optional<std::uint64_t> total_;
    std::uint64_t recebido_ = 0;
    Arquivo f_;
};

// How far a kept part of this very file goes; 0 (and the part forgotten) when there is none to use.
std::uint64_t parte_guardada(const PedidoDownload& p, std::string& validador, VerificacaoEmFluxo& v) {
    const auto arquivo = p.pasta / ARQUIVO_PARCIAL, dados = p.pasta / ARQUIVO_PARCIAL_DADOS;
    auto m = ler_metadados(dados);
    std::error_code falha;
    const auto tamanho = fs::file_size(arquivo, falha);
    if (m && !falha && m->url == p.url && m->assinatura == p.assinatura_base64 && !m->validador.empty() &&
        tamanho > 0 && tamanho < m->total && m->total <= p.limite_bytes) {
        if (auto lidos = reler_parte(arquivo, v); lidos && *lidos == tamanho) {
            validador = m->validador;
            return tamanho;
        }
    }
    apagar(dados);
    apagar(arquivo);
    return 0;
}

// One request: the rest of a kept part, or the whole file.
Status tentar(plataforma::Http& http, const PedidoDownload& p, const AoProgredir& ao_progredir,
              std::stop_token parar, bool& refazer) {
    auto verificacao = VerificacaoEmFluxo::iniciar(p.chave, p.assinatura);
    if (!verificacao) return erro(std::string(TEXTO_ASSINATURA_INVALIDA) + verificacao.erro());
    std::string validador;
    const auto inicio = refazer ? 0 : parte_guardada(p, validador, *verificacao);
    if (refazer) {
        apagar(p.pasta / ARQUIVO_PARCIAL_DADOS);
        apagar(p.pasta / ARQUIVO_PARCIAL);
        refazer = false;
    }
    Gravacao gravacao(p, ao_progredir, inicio, std::move(*verificacao));
    plataforma::PedidoHttp pedido{p.url, p.limite_bytes - inicio, p.prazo, inicio, validador};
    auto transferido = http.transferir(pedido, gravacao, parar);
    if (!transferido) {
        gravacao.fechar();
        refazer = gravacao.refazer;
        if (!gravacao.retomavel && !(inicio > 0 && !refazer)) apagar(p.pasta / ARQUIVO_PARCIAL);
        return erro("the installer download failed: " + transferido.erro());
    }
    auto inteiro = gravacao.concluir();
    apagar(p.pasta / ARQUIVO_PARCIAL_DADOS);  // whole now: never continued, whatever the check says
    if (!inteiro) {
        apagar(p.pasta / ARQUIVO_PARCIAL);
        return inteiro;
    }
    return sucesso();
}

}  // namespace

Resultado<fs::path> baixar_instalador(plataforma::Http& http, const PedidoDownload& p,
                                      const AoProgredir& ao_progredir, std::stop_token parar) {
    if (p.pasta.empty()) return erro("the installer download failed: there is no folder to download into");
    if (auto pasta = plataforma::criar_pasta_privada(p.pasta); !pasta)
        return erro("the installer download failed: " + texto_utf8(p.pasta) + ": " + pasta.erro());
    bool refazer = false;
    auto feito = tentar(http, p, ao_progredir, parar, refazer);
    // A server that refuses the range of a kept part gets one whole request.
    if (!feito && refazer && !parar.stop_requested()) feito = tentar(http, p, ao_progredir, parar, refazer);
    if (!feito) return erro(feito.erro());
    return p.pasta / ARQUIVO_PARCIAL;
}

}  // namespace zozoza
