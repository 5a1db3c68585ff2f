// Text for Win32 calls: UTF-8 to UTF-16 and back (never the ANSI code page), command-line quoting.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zozoza::plataforma::win32 {

// Invalid UTF-8 or UTF-16 becomes U+FFFD, so a text always converts.
std::wstring largo(std::string_view utf8);
std::string utf8(std::wstring_view largo);

// A path from UTF-8 text, whatever the ANSI code page is.
inline std::filesystem::path caminho_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it is empty or holds
// white space or a quote, backslashes doubled only before a quote.
std::wstring citar_argumento(std::wstring_view argumento);

// The system folder (C:\Windows\System32) with `programa` in it: system programs are started by full
// path, never looked up in the program's or the current folder, where another file could stand in.
std::wstring programa_do_sistema(std::wstring_view programa);

}  // namespace zozoza::plataforma::win32
