// The program's log: every line written to standard error also goes, with a time and the process id in
// front, to a private file that rotates. Standard error itself is left exactly as it was.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/travas.hpp"
#include "base/resultado.hpp"
#include "plataforma/arquivo_diario.hpp"

namespace zozoza {

inline constexpr std::string_view ARQUIVO_DIARIO = "zozoza-pdv.log";  // in the state folder's own folder
inline constexpr std::uint64_t LIMITE_DIARIO = 1024 * 1024;  // then rotated, one older file kept
inline constexpr std::size_t LINHAS_NA_FILA = 1000;          // lines waiting for the writer, at most
inline constexpr std::size_t BYTES_NA_FILA = 256 * 1024;     // and their bytes, at most
inline constexpr std::size_t LINHA_MAXIMA = 4096;            // a longer line is cut there

// The text with nothing in it that a terminal or a log reader would act on: C0 control characters (tab
// included) and DEL as \xHH, C1 controls and U+2028/U+2029 as \uHHHH, bytes that are not UTF-8 as \xHH.
// With `quebras`, a line end stays one. So a host's, a page's or a device's text can neither start a
// forged line nor move the cursor or recolour a terminal. The log applies it to everything it writes.
std::string escapar_controles(std::string_view texto, bool quebras = false);

// The length of the part of `texto` that ends on a whole UTF-8 character: what follows may be the
// start of one whose other bytes are still to come.
std::size_t fim_completo(std::string_view texto);

// Lines queued from any thread and written to the file by a thread of its own, so that no caller
// ever waits on the disk. A line that finds the queue full is counted and left out; a line that
// cannot be written (disk full, folder refused) is dropped. Neither is ever reported as a failure.
class Diario {
public:
    using Abrir = std::function<Resultado<std::unique_ptr<plataforma::ArquivoDiario>>()>;
    using Cabecalho = std::function<std::string(std::chrono::system_clock::time_point)>;

    // `abrir` is called by the writer when it has a line and no open file; `cabecalho` makes what
    // goes before each line. When the writer thread cannot be started, nothing is logged.
    Diario(Abrir abrir, Cabecalho cabecalho);
    // Writes what is still queued, then ends the writer.
    ~Diario();
    Diario(const Diario&) = delete;
    Diario& operator=(const Diario&) = delete;

    // Any thread; returns at once. `linha` has no line end.
    void registrar(std::string_view linha);
    // Waits until every line registered so far is written or dropped.
    void esvaziar();

private:
    struct Linha {
        std::chrono::system_clock::time_point quando;
        std::string texto;
    };

    void escrever_continuamente();
    void gravar(std::string_view texto);

    Abrir abrir_;
    Cabecalho cabecalho_;
    std::unique_ptr<plataforma::ArquivoDiario> arquivo_;  // the writer's alone

    Trava trava_;  // guards everything below; never held while writing to the file
    // Waited on with trava_ held through a Travado, the condition tested in the waiting function itself,
    // where the analysis sees the lock.
    std::condition_variable_any mudou_;
    std::deque<Linha> fila_ GUARDADO_POR(trava_);
    std::size_t bytes_na_fila_ GUARDADO_POR(trava_) = 0;
    std::uint64_t deixadas_ GUARDADO_POR(trava_) = 0;     // lines left out since the last note about them
    std::uint64_t registradas_ GUARDADO_POR(trava_) = 0;  // lines accepted or left out, ever
    std::uint64_t tratadas_ GUARDADO_POR(trava_) = 0;     // of those, written or dropped by the writer
    bool parar_ GUARDADO_POR(trava_) = false;
    bool sem_escritor_ GUARDADO_POR(trava_) = false;
    std::thread escritor_;
};

// The process's log, for an exit that skips destructors (std::_Exit as an installer starts): while
// `diario` lives, esvaziar_diario_do_processo() waits for its queue to be written.
// registrar_no_diario_do_processo: a line for the log only, as main's own "started" and "ended".
void definir_diario_do_processo(Diario* diario);
void registrar_no_diario_do_processo(std::string_view linha);
void esvaziar_diario_do_processo();

// A stream buffer that passes everything to `original` at once, control characters escaped (a character
// whose bytes come in two writes waits for the second), and hands each whole line to the log. Lines are
// put together per thread, so two threads' lines never mix in the log.
class EspelhoErros : public std::streambuf {
public:
    EspelhoErros(std::streambuf* original, Diario& diario) : original_(original), diario_(diario) {}
    std::streambuf* original() const { return original_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* dados, std::streamsize n) override;
    int sync() override;

private:
    // The escaped text for `original`.
    std::string acompanhar(std::string_view dados);

    struct Pendente {
        std::string linha;       // the part of a line written so far
        std::string incompleto;  // the first bytes of a character still to be completed
    };

    std::streambuf* original_;
    Diario& diario_;
    // Each thread's. Not a thread_local: in the MinGW-w64 build, threads that end with one holding a
    // string corrupted the heap.
    Trava trava_;
    std::unordered_map<std::thread::id, Pendente> pendentes_ GUARDADO_POR(trava_);
};

// While it lives, std::cerr and std::clog are mirrored into `diario`; their old buffers come back after.
class EspelhamentoErros {
public:
    explicit EspelhamentoErros(Diario& diario);
    ~EspelhamentoErros();
    EspelhamentoErros(const EspelhamentoErros&) = delete;
    EspelhamentoErros& operator=(const EspelhamentoErros&) = delete;

private:
    EspelhoErros cerr_;
    EspelhoErros clog_;
};

}  // namespace zozoza
