// The log's queue and writer thread, and the mirror of standard error that feeds it.
#include "nucleo/diario/diario.hpp"

#include <atomic>
#include <iostream>
#include <system_error>
#include <unordered_map>
#include <vector>
#include <utility>

namespace zozoza {
namespace {

constexpr std::string_view MARCA_CORTE = " [cut]";

// At most LINHA_MAXIMA bytes, cut before a UTF-8 continuation byte so no character is split.
std::string limitar(std::string_view linha) {
    if (linha.size() <= LINHA_MAXIMA) return std::string(linha);
    std::size_t fim = LINHA_MAXIMA;
    while (fim > 0 && (static_cast<unsigned char>(linha[fim]) & 0xC0) == 0x80) --fim;
    return std::string(linha.substr(0, fim)) + std::string(MARCA_CORTE);
}

// The length of the well-formed UTF-8 character at the start of `t` and its code point; 0 when the
// first byte does not start one (a lone, overlong or surrogate form), -1 when `t` ends inside it.
int caractere(std::string_view t, char32_t& codigo) {
    const auto b = static_cast<unsigned char>(t[0]);
    int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0) return 0;
    codigo = n == 1 ? b : b & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if (static_cast<std::size_t>(i) >= t.size()) return -1;
        const auto c = static_cast<unsigned char>(t[static_cast<std::size_t>(i)]);
        if ((c & 0xC0) != 0x80) return 0;
        codigo = (codigo << 6) | (c & 0x3F);
    }
    constexpr char32_t MINIMO[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codigo < MINIMO[n] || codigo > 0x10FFFF || (codigo >= 0xD800 && codigo <= 0xDFFF)) return 0;
    return n;
}

void hex(std::string& saida, const char* prefixo, unsigned valor, int digitos) {
    static constexpr char D[] = "0123456789ABCDEF";
    saida += prefixo;
    for (int i = digitos - 1; i >= 0; --i) saida += D[(valor >> (4 * i)) & 0xF];
}

std::string nota_deixadas(std::uint64_t quantas) {
    return "(" + std::to_string(quantas) +
           " lines of standard error were left out of this log: they came faster than it could be written)";
}

}  // namespace

std::string escapar_controles(std::string_view texto, bool quebras) {
    std::string saida;
    saida.reserve(texto.size());
    while (!texto.empty()) {
        char32_t c = 0;
        const int n = caractere(texto, c);
        if (n <= 0) {
            hex(saida, "\\x", static_cast<unsigned char>(texto[0]), 2);
            texto.remove_prefix(1);
            continue;
        }
        if ((c < 0x20 && !(quebras && c == '\n')) || c == 0x7F)
            hex(saida, "\\x", c, 2);
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            hex(saida, "\\u", c, 4);
        else
            saida.append(texto.substr(0, static_cast<std::size_t>(n)));
        texto.remove_prefix(static_cast<std::size_t>(n));
    }
    return saida;
}

std::size_t fim_completo(std::string_view texto) {
    // A character is at most 4 bytes: only the last 3 can start one still unfinished.
    for (std::size_t volta = 1; volta <= 3 && volta <= texto.size(); ++volta) {
        const auto inicio = texto.size() - volta;
        char32_t c = 0;
        if ((static_cast<unsigned char>(texto[inicio]) & 0xC0) == 0x80) continue;
        return caractere(texto.substr(inicio), c) < 0 ? inicio : texto.size();
    }
    return texto.size();
}

Diario::Diario(Abrir abrir, Cabecalho cabecalho)
    : abrir_(std::move(abrir)), cabecalho_(std::move(cabecalho)) {
    // The first local time read takes the time zone from the environment: done here, before the
    // writer exists, so the writer never reads the environment while another thread changes it.
    cabecalho_(std::chrono::system_clock::now());
    try {
        escritor_ = std::thread([this] { escrever_continuamente(); });
    } catch (const std::system_error&) {
        Travado guarda(trava_);
        sem_escritor_ = true;  // no thread to spare: the program runs on, unlogged
    }
}

Diario::~Diario() {
    {
        Travado guarda(trava_);
        parar_ = true;
    }
    mudou_.notify_all();
    if (escritor_.joinable()) escritor_.join();
}

void Diario::registrar(std::string_view linha) {
    // The one place every line passes: none can forget the escaping.
    std::string texto = limitar(escapar_controles(linha));
    {
        Travado guarda(trava_);
        if (sem_escritor_ || parar_) return;
        ++registradas_;
        if (fila_.size() >= LINHAS_NA_FILA || bytes_na_fila_ + texto.size() > BYTES_NA_FILA) {
            ++deixadas_;
            ++tratadas_;
        } else {
            bytes_na_fila_ += texto.size();
            fila_.push_back(Linha{std::chrono::system_clock::now(), std::move(texto)});
        }
    }
    mudou_.notify_all();
}

void Diario::esvaziar() {
    Travado guarda(trava_);
    const auto alvo = registradas_;
    while (!sem_escritor_ && tratadas_ < alvo) mudou_.wait(guarda);
}

void Diario::escrever_continuamente() {
    Travado guarda(trava_);
    for (;;) {
        // Lines left out are noted even when none follows them.
        while (!parar_ && fila_.empty() && deixadas_ == 0) mudou_.wait(guarda);
        if (fila_.empty() && deixadas_ == 0) return;  // asked to stop, and nothing left
        auto lote = std::exchange(fila_, {});
        auto deixadas = std::exchange(deixadas_, 0);
        bytes_na_fila_ = 0;
        guarda.unlock();
        const auto agora = std::chrono::system_clock::now();
        if (deixadas > 0) gravar(cabecalho_(agora) + " " + nota_deixadas(deixadas) + "\n");
        for (const auto& linha : lote) gravar(cabecalho_(linha.quando) + " " + linha.texto + "\n");
        guarda.lock();
        tratadas_ += lote.size();
        mudou_.notify_all();
    }
}

// A failure closes the file: the next line tries to open it again (the folder may be back).
void Diario::gravar(std::string_view texto) {
    if (!arquivo_) {
        auto aberto = abrir_();
        if (!aberto) return;
        arquivo_ = std::move(*aberto);
    }
    if (!arquivo_->acrescentar(texto)) arquivo_.reset();
}

namespace {
std::atomic<Diario*> diario_do_processo{nullptr};
}

void definir_diario_do_processo(Diario* diario) { diario_do_processo.store(diario); }

void registrar_no_diario_do_processo(std::string_view linha) {
    if (auto* diario = diario_do_processo.load()) diario->registrar(linha);
}

void esvaziar_diario_do_processo() {
    if (auto* diario = diario_do_processo.load()) diario->esvaziar();
}

std::string EspelhoErros::acompanhar(std::string_view dados) {
    std::vector<std::string> completas;
    std::string escapado;
    {
        Travado guarda(trava_);
        auto item = pendentes_.try_emplace(std::this_thread::get_id()).first;
        auto& [linha, incompleto] = item->second;
        std::string texto = std::exchange(incompleto, {}) + std::string(dados);
        const auto fim_inteiro = fim_completo(texto);
        incompleto = texto.substr(fim_inteiro);
        texto.resize(fim_inteiro);
        escapado = escapar_controles(texto, true);
        std::string_view resto(texto);
        for (;;) {
            auto fim = resto.find('\n');
            auto parte = resto.substr(0, fim);
            // Past the longest line, the rest is only needed to know that it was cut.
            if (linha.size() <= LINHA_MAXIMA) linha.append(parte.substr(0, LINHA_MAXIMA + 1 - linha.size()));
            if (fim == std::string_view::npos) break;
            completas.push_back(std::exchange(linha, {}));
            resto.remove_prefix(fim + 1);
        }
        // Only a thread in the middle of a line keeps an entry, so ended threads leave nothing behind.
        if (linha.empty() && incompleto.empty()) pendentes_.erase(item);
    }
    for (const auto& linha : completas) diario_.registrar(linha);
    return escapado;
}

EspelhoErros::int_type EspelhoErros::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char caractere = traits_type::to_char_type(c);
    const auto escapado = acompanhar(std::string_view(&caractere, 1));
    if (!escapado.empty() && original_->sputn(escapado.data(), static_cast<std::streamsize>(escapado.size())) <= 0)
        return traits_type::eof();
    return c;
}

std::streamsize EspelhoErros::xsputn(const char* dados, std::streamsize n) {
    const auto escapado = acompanhar(std::string_view(dados, static_cast<std::size_t>(n)));
    const auto escritos = original_->sputn(escapado.data(), static_cast<std::streamsize>(escapado.size()));
    return escritos == static_cast<std::streamsize>(escapado.size()) ? n : 0;
}

int EspelhoErros::sync() { return original_->pubsync(); }

EspelhamentoErros::EspelhamentoErros(Diario& diario)
    : cerr_(std::cerr.rdbuf(), diario), clog_(std::clog.rdbuf(), diario) {
    std::cerr.rdbuf(&cerr_);
    std::clog.rdbuf(&clog_);
}

EspelhamentoErros::~EspelhamentoErros() {
    std::cerr.rdbuf(cerr_.original());
    std::clog.rdbuf(clog_.original());
}

}  // namespace zozoza
