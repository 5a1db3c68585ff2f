// HTTPS downloads on libcurl: HTTPS only, the system's certificates plus an optional PEM file.
#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/identidade.hpp"
#include "plataforma/http.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

struct LiberarCurl {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// A transfer that moves less than one byte a second for this long is given up: a stalled server would
// otherwise hold the check or the download forever.
constexpr long SEGUNDOS_PARADO = 60;
constexpr long SEGUNDOS_CONEXAO = 30;

struct Transferencia {
    CURL* curl = nullptr;
    const AoReceberBloco* ao_receber = nullptr;
    std::stop_token parar;
    std::string corpo;
    bool sem_memoria = false;
};

// Room for the whole body at once when its length is known, so a large installer is not copied on
// every doubling; a stated length beyond this is only believed as the bytes arrive.
constexpr std::uint64_t MAXIMO_RESERVA = 1ull << 30;

std::size_t ao_escrever(char* dados, std::size_t, std::size_t tamanho, void* usuario) {
    auto& t = *static_cast<Transferencia*>(usuario);
    if (t.parar.stop_requested()) return CURL_WRITEFUNC_ERROR;
    // By the first byte of the body the headers are in: -1 means no usable Content-Length.
    curl_off_t total = -1;
    std::optional<std::uint64_t> estado;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total >= 0)
        estado = static_cast<std::uint64_t>(total);
    try {  // no exception may cross into libcurl
        if (t.corpo.empty() && estado) t.corpo.reserve(std::min(*estado, MAXIMO_RESERVA));
        t.corpo.append(dados, tamanho);
        if (*t.ao_receber) (*t.ao_receber)(tamanho, estado);
    } catch (const std::bad_alloc&) {
        t.sem_memoria = true;
        return CURL_WRITEFUNC_ERROR;
    } catch (...) {
        return CURL_WRITEFUNC_ERROR;
    }
    return tamanho;
}

int ao_progredir(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transferencia*>(usuario)->parar.stop_requested() ? 1 : 0;
}

std::string ler_arquivo(const fs::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return f ? std::string{std::istreambuf_iterator<char>(f), {}} : std::string();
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

    Resultado<RespostaHttp> obter(const std::string& url, const AoReceberBloco& ao_receber,
                                  std::stop_token parar) override {
        std::unique_ptr<CURL, LiberarCurl> curl(curl_easy_init());
        if (!curl) return erro("cannot start an HTTPS transfer");
        Transferencia t{curl.get(), &ao_receber, std::move(parar), {}};
        char mensagem[CURL_ERROR_SIZE] = "";
        configurar(curl.get(), url, t, mensagem);
        const CURLcode codigo = curl_easy_perform(curl.get());
        if (t.parar.stop_requested()) return erro("the transfer was stopped (" + url + ")");
        if (t.sem_memoria) return erro("not enough memory for the download (" + url + ")");
        if (codigo != CURLE_OK) {
            const std::string texto = mensagem[0] ? mensagem : curl_easy_strerror(codigo);
            return erro(texto + " (" + url + ")");
        }
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        return RespostaHttp{status, std::move(t.corpo)};
    }

private:
    void configurar(CURL* c, const std::string& url, Transferencia& t, char* mensagem) {
        static const std::string agente = std::string(NOME) + "/" + std::string(VERSAO);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name lookups
        curl_easy_setopt(c, CURLOPT_USERAGENT, agente.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, mensagem);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, SEGUNDOS_CONEXAO);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, SEGUNDOS_PARADO);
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
