// The log file: where it lives, a private append-only file that rotates, and what begins each line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.hpp"

namespace zozoza::plataforma {

// An open log file. Used from one thread at a time (the log's writer).
class ArquivoDiario {
public:
    virtual ~ArquivoDiario() = default;
    // Appends one whole line (with its line end). When the file would grow past its limit, it is
    // first renamed to the same name + ".1", replacing the older one, and a new file is started; a
    // file that another process rotated meanwhile is simply reopened. On failure (disk full, file
    // gone) nothing is retried: the caller drops the line, and the next call starts on a fresh line.
    virtual Status acrescentar(std::string_view linha) = 0;
};

// Opens (creating it, and its folder, when missing) the log `arquivo`: the file readable and writable
// by this user only, its folder private; refuses anything but a plain file. Never waits on the file.
Resultado<std::unique_ptr<ArquivoDiario>> abrir_arquivo_diario(const std::filesystem::path& arquivo,
                                                               std::uint64_t limite);

// What goes before a line of the log: the local time with milliseconds and the offset from UTC, then
// this process's id, as in "2026-12-03 14:05:09.123 -0300 [4242]".
std::string cabecalho_linha(std::chrono::system_clock::time_point quando);

// Messages of the platform's libraries that reach standard error without passing through std::cerr
// (GLib's and GTK's warnings on Linux; none on Windows) are handed to `linha` too, one call per line,
// after going where they always went. An empty function stops it. `linha` may be called from any thread.
void espelhar_mensagens_bibliotecas(std::function<void(std::string_view)> linha);

}  // namespace zozoza::plataforma
