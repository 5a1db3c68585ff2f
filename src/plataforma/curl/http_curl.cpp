// HTTPS transfers on libcurl: HTTPS only, the system's certificates plus an optional PEM file, the body
// handed to the receiver as it arrives.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "base/identidade.hpp"
#include "plataforma/http.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

struct LiberarCurl {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct LiberarLista {
    void operator()(curl_slist* lista) const { curl_slist_free_all(lista); }
};

constexpr long SEGUNDOS_CONEXAO = 30;
// A header line longer than this is no server's; a response with more header bytes than this neither.
constexpr std::size_t LIMITE_CABECALHOS = 64 * 1024;

struct Transferencia {
    CURL* curl = nullptr;
    const PedidoHttp* pedido = nullptr;
    ReceptorHttp* receptor = nullptr;
    std::stop_token parar;
    CabecalhoHttp cabecalho{};  // the response being read
    bool tem_destino = false;   // it has a Location: a redirect that libcurl follows
    std::size_t bytes_cabecalho = 0;
    bool entregue = false;  // the final response's head reached the receiver
    std::uint64_t recebido = 0;
    std::optional<std::string> falha{};  // why the transfer was ended from a callback
    // Bytes of every response, headers included, for the stall guard.
    std::uint64_t movidos = 0;
    GuardaTaxa taxa{Relogio::now()};

    // False, with the reason noted, when the last window moved too little.
    bool dentro_da_taxa() {
        if (taxa.conferir(movidos, Relogio::now())) return true;
        falha = "the host sent less than " + std::to_string(TAXA_MINIMA_BYTES) + " bytes in " +
                std::to_string(JANELA_TAXA_MINIMA.count()) + " s";
        return false;
    }
};

std::string minusculas(std::string_view t) {
    std::string r(t);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

std::optional<std::uint64_t> numero(std::string_view t) {
    if (t.empty() || t.size() > 19 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(std::string(t));
}

// "bytes 100-199/1000": the first byte and the whole length; nothing for any other form.
void ler_intervalo(std::string_view valor, CabecalhoHttp& c) {
    if (!valor.starts_with("bytes ")) return;
    valor.remove_prefix(6);
    const auto traco = valor.find('-'), barra = valor.find('/');
    if (traco == std::string_view::npos || barra == std::string_view::npos || barra < traco) return;
    c.inicio_parte = numero(valor.substr(0, traco));
    c.total_parte = numero(valor.substr(barra + 1));
}

void ler_linha(std::string_view linha, Transferencia& t) {
    if (linha.starts_with("HTTP/")) {  // a new response: the redirect's headers are not this one's
        t.cabecalho = {};
        t.tem_destino = false;
        return;
    }
    const auto dois_pontos = linha.find(':');
    if (dois_pontos == std::string_view::npos) return;
    const auto nome = minusculas(linha.substr(0, dois_pontos));
    auto valor = linha.substr(dois_pontos + 1);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
    while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t')) valor.remove_suffix(1);
    if (nome == "location") t.tem_destino = true;
    // A weak ETag may not be named in If-Range; Last-Modified serves when there is no strong one.
    if (nome == "etag" && !valor.starts_with("W/")) t.cabecalho.validador = std::string(valor);
    if (nome == "last-modified" && t.cabecalho.validador.empty()) t.cabecalho.validador = std::string(valor);
    if (nome == "content-range") ler_intervalo(valor, t.cabecalho);
}

// The end of a response's head: a redirect's is skipped, the final one goes to the receiver.
bool fim_cabecalho(Transferencia& t) {
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.cabecalho.status);
    const long s = t.cabecalho.status;
    if ((s >= 100 && s < 200) || (s >= 300 && s < 400 && t.tem_destino)) return true;
    curl_off_t total = -1;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total >= 0)
        t.cabecalho.tamanho = static_cast<std::uint64_t>(total);
    if (t.cabecalho.tamanho && *t.cabecalho.tamanho > t.pedido->limite_bytes) {
        t.falha = "the answer would be " + std::to_string(*t.cabecalho.tamanho) + " bytes, more than the " +
                  std::to_string(t.pedido->limite_bytes) + " taken";
        return false;
    }
    t.entregue = true;
    auto aceito = t.receptor->cabecalho(t.cabecalho);
    if (!aceito) t.falha = aceito.erro();
    return aceito.ok();
}

std::size_t ao_cabecalho(char* dados, std::size_t, std::size_t tamanho, void* usuario) {
    auto& t = *static_cast<Transferencia*>(usuario);
    try {  // no exception may cross into libcurl
        t.bytes_cabecalho += tamanho;
        t.movidos += tamanho;
        if (!t.dentro_da_taxa()) return 0;
        if (t.bytes_cabecalho > LIMITE_CABECALHOS) {
            t.falha = "the answer's headers are larger than " + std::to_string(LIMITE_CABECALHOS) + " bytes";
            return 0;
        }
        std::string_view linha(dados, tamanho);
        while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.remove_suffix(1);
        if (!linha.empty()) {
            ler_linha(linha, t);
            return tamanho;
        }
        t.bytes_cabecalho = 0;
        return fim_cabecalho(t) ? tamanho : 0;
    } catch (const std::exception& e) {
        t.falha = e.what();
        return 0;
    }
}

std::size_t ao_escrever(char* dados, std::size_t, std::size_t tamanho, void* usuario) {
    auto& t = *static_cast<Transferencia*>(usuario);
    if (t.parar.stop_requested()) return CURL_WRITEFUNC_ERROR;
    if (!t.entregue) return CURL_WRITEFUNC_ERROR;  // a body without a head: never from HTTP/1.1 or 2
    if (tamanho > t.pedido->limite_bytes - t.recebido) {
        t.falha = "the answer is larger than the " + std::to_string(t.pedido->limite_bytes) + " bytes taken";
        return CURL_WRITEFUNC_ERROR;
    }
    t.recebido += tamanho;
    t.movidos += tamanho;
    if (!t.dentro_da_taxa()) return CURL_WRITEFUNC_ERROR;
    try {
        auto aceito = t.receptor->bloco(std::string_view(dados, tamanho));
        if (!aceito) {
            t.falha = aceito.erro();
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (const std::bad_alloc&) {
        t.falha = "not enough memory for the download";
        return CURL_WRITEFUNC_ERROR;
    } catch (const std::exception& e) {
        t.falha = e.what();
        return CURL_WRITEFUNC_ERROR;
    }
    return tamanho;
}

// Called about once a second even while nothing arrives, so a silent host meets the guard too.
int ao_progredir(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transferencia*>(usuario);
    if (t.parar.stop_requested()) return 1;
    return t.dentro_da_taxa() ? 0 : 1;
}

std::string ler_arquivo(const fs::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return f ? std::string{std::istreambuf_iterator<char>(f), {}} : std::string();
}

long milissegundos_ate(Relogio::time_point prazo) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
    return static_cast<long>(std::max<long long>(resta, 1));
}

class HttpCurl final : public Http {
public:
    explicit HttpCurl(std::optional<fs::path> certificados) {
        curl_global_init(CURL_GLOBAL_DEFAULT);  // counted, and thread-safe from libcurl 7.84 on
        if (!certificados) return;
        // A CA blob replaces the store, so the system's bundle goes first and the extra file after it.
        std::unique_ptr<CURL, LiberarCurl> curl(curl_easy_init());
        char* padrao = nullptr;
        if (curl && curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &padrao) == CURLE_OK && padrao)
            cas_ = ler_arquivo(padrao) + "\n";
        cas_ += ler_arquivo(*certificados);
    }
    ~HttpCurl() override { curl_global_cleanup(); }

    Status transferir(const PedidoHttp& pedido, ReceptorHttp& receptor, std::stop_token parar) override {
        std::unique_ptr<CURL, LiberarCurl> curl(curl_easy_init());
        if (!curl) return erro("cannot start an HTTPS transfer");
        Transferencia t{curl.get(), &pedido, &receptor, std::move(parar)};
        char mensagem[CURL_ERROR_SIZE] = "";
        std::unique_ptr<curl_slist, LiberarLista> cabecalhos;
        configurar(curl.get(), t, mensagem);
        if (pedido.a_partir_de > 0) {
            const auto intervalo = std::to_string(pedido.a_partir_de) + "-";
            curl_easy_setopt(curl.get(), CURLOPT_RANGE, intervalo.c_str());  // copied by libcurl
            if (!pedido.se_intervalo.empty()) {
                cabecalhos.reset(curl_slist_append(nullptr, ("If-Range: " + pedido.se_intervalo).c_str()));
                curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, cabecalhos.get());
            }
        }
        const CURLcode codigo = curl_easy_perform(curl.get());
        const auto onde = " (" + pedido.url + ")";
        if (t.parar.stop_requested()) return erro("the transfer was stopped" + onde);
        if (t.falha) return erro(*t.falha + onde);
        if (codigo == CURLE_OPERATION_TIMEDOUT && Relogio::now() >= pedido.prazo)
            return erro("the transfer did not end in time" + onde);
        if (codigo != CURLE_OK) return erro((mensagem[0] ? mensagem : curl_easy_strerror(codigo)) + onde);
        if (!t.entregue) return erro("the answer had no final response" + onde);
        return sucesso();
    }

private:
    void configurar(CURL* c, Transferencia& t, char* mensagem) {
        static const std::string agente = std::string(NOME) + "/" + std::string(VERSAO);
        curl_easy_setopt(c, CURLOPT_URL, t.pedido->url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name lookups
        curl_easy_setopt(c, CURLOPT_USERAGENT, agente.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, mensagem);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, SEGUNDOS_CONEXAO);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, milissegundos_ate(t.pedido->prazo));
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ao_cabecalho);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ao_escrever);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ao_progredir);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        if (!cas_.empty()) {
            curl_blob blob{cas_.data(), cas_.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    std::string cas_;  // the whole trusted bundle when extra certificates are configured
};

}  // namespace

std::unique_ptr<Http> criar_http(std::optional<std::filesystem::path> certificados) {
    return std::make_unique<HttpCurl>(std::move(certificados));
}

}  // namespace zozoza::plataforma
