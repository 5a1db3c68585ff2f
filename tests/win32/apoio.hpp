// What the Windows facility tests share: their folder, started programs, files written by others.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "../unidade/apoio_portavel.hpp"  // PastaTemporaria, under %TEMP%

namespace zozoza::teste {

// Running under Wine (its ntdll exports wine_get_version), where some system texts differ from Windows'.
bool sob_wine();

// The folder of the running test program, where the helper programs are built too.
std::filesystem::path pasta_dos_testes();

// Starts `linha` (a command line), waits for it and answers its exit code; nothing when it cannot start.
std::optional<DWORD> executar(const std::wstring& linha);

// reg.exe, as `wine reg` runs it: "add HKLM\\... /v Nome /t REG_DWORD /d 1 /f". True when it exits 0.
bool reg(const std::wstring& argumentos);

// The file's whole content once it exists, or nothing after `limite`.
std::optional<std::string> esperar_arquivo(const std::filesystem::path& arquivo,
                                           std::chrono::milliseconds limite = std::chrono::seconds(20));

}  // namespace zozoza::teste
