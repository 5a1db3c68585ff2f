// The log's queue and writer thread, and the mirror of standard error that feeds it.
#include "main/diario.hpp"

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

std::string nota_deixadas(std::uint64_t quantas) {
    return "(" + std::to_string(quantas) +
           " lines of standard error were left out of this log: they came faster than it could be written)";
}

}  // namespace

Diario::Diario(Abrir abrir, Cabecalho cabecalho)
    : abrir_(std::move(abrir)), cabecalho_(std::move(cabecalho)) {
    // The first local time read takes the time zone from the environment: done here, before the
    // writer exists, so the writer never reads the environment while another thread changes it.
    cabecalho_(std::chrono::system_clock::now());
    try {
        escritor_ = std::thread([this] { escrever_continuamente(); });
    } catch (const std::system_error&) {
        sem_escritor_ = true;  // no thread to spare: the program runs on, unlogged
    }
}

Diario::~Diario() {
    {
        std::lock_guard guarda(trava_);
        parar_ = true;
    }
    mudou_.notify_all();
    if (escritor_.joinable()) escritor_.join();
}

void Diario::registrar(std::string_view linha) {
    std::string texto = limitar(linha);
    {
        std::lock_guard guarda(trava_);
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
    std::unique_lock guarda(trava_);
    const auto alvo = registradas_;
    mudou_.wait(guarda, [&] { return sem_escritor_ || tratadas_ >= alvo; });
}

void Diario::escrever_continuamente() {
    std::unique_lock guarda(trava_);
    for (;;) {
        // Lines left out are noted even when none follows them.
        mudou_.wait(guarda, [&] { return parar_ || !fila_.empty() || deixadas_ > 0; });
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

void EspelhoErros::acompanhar(std::string_view dados) {
    std::vector<std::string> completas;
    {
        std::lock_guard guarda(trava_);
        auto item = pendentes_.try_emplace(std::this_thread::get_id()).first;
        auto& linha = item->second;
        for (;;) {
            auto fim = dados.find('\n');
            auto parte = dados.substr(0, fim);
            // Past the longest line, the rest is only needed to know that it was cut.
            if (linha.size() <= LINHA_MAXIMA) linha.append(parte.substr(0, LINHA_MAXIMA + 1 - linha.size()));
            if (fim == std::string_view::npos) break;
            completas.push_back(std::exchange(linha, {}));
            dados.remove_prefix(fim + 1);
        }
        // Only a thread in the middle of a line keeps an entry, so ended threads leave nothing behind.
        if (linha.empty()) pendentes_.erase(item);
    }
    for (const auto& linha : completas) diario_.registrar(linha);
}

EspelhoErros::int_type EspelhoErros::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    auto escrito = original_->sputc(traits_type::to_char_type(c));
    const char caractere = traits_type::to_char_type(c);
    acompanhar(std::string_view(&caractere, 1));
    return escrito;
}

std::streamsize EspelhoErros::xsputn(const char* dados, std::streamsize n) {
    auto escritos = original_->sputn(dados, n);
    acompanhar(std::string_view(dados, static_cast<std::size_t>(n)));
    return escritos;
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
