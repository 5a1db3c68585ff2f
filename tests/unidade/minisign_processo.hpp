// Running Debian's minisign from the tests, on Linux and from a Windows test under Wine alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zozoza::teste {

// Runs `minisign argumentos...` inside `pasta`, input and output discarded, and gives its exit status;
// -1, with the reason on stderr, when it could not be run. File names are given relative to `pasta`, so
// the same arguments mean the same files to a Windows test and to the Linux minisign it starts.
int rodar_minisign(const std::filesystem::path& pasta, const std::vector<std::string>& argumentos);

}  // namespace zozoza::teste
