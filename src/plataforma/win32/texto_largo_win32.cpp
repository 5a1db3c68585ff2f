// UTF-8 to UTF-16 and back with MultiByteToWideChar / WideCharToMultiByte.
#include "plataforma/win32/texto_largo_win32.hpp"

#include <windows.h>

namespace zozoza::plataforma::win32 {

// Converts in two passes, the first only to learn the size. The length is passed explicitly, so no
// terminator is needed or counted.
std::wstring largo(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring saida(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), saida.data(), n);
    return saida;
}

std::string utf8(std::wstring_view largo) {
    // The API rejects a length of zero, so empty text is answered before calling it.
    if (largo.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string saida(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), saida.data(), n, nullptr,
                          nullptr);
    return saida;
}

std::wstring citar_argumento(std::wstring_view argumento) {
    if (!argumento.empty() && argumento.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argumento);
    std::wstring saida = L"\"";
    // Backslashes are held back until the next character shows whether they need doubling: `a\"b`
    // becomes `"a\\\"b"`, one backslash turned into two plus one for the quote.
    std::size_t barras = 0;
    for (wchar_t c : argumento) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        // Backslashes before a quote (this one, or the closing one) each need a partner.
        saida.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
        barras = 0;
        saida += c;
    }
    // Trailing backslashes sit before the closing quote, so `a b\` ends in two; a single one would
    // escape that quote.
    saida.append(barras * 2, L'\\');
    return saida + L"\"";
}

std::wstring programa_do_sistema(std::wstring_view programa) {
    std::wstring pasta(MAX_PATH, L'\0');
    const UINT n = ::GetSystemDirectoryW(pasta.data(), static_cast<UINT>(pasta.size()));
    if (n == 0 || n >= pasta.size()) return {};  // an empty name fails the start that uses it
    // Cuts the zero padding, which would otherwise stand between the folder and the program name.
    pasta.resize(n);
    return pasta + L"\\" + std::wstring(programa);
}

}  // namespace zozoza::plataforma::win32
