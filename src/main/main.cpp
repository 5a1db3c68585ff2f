// Entry point.
#include <string>
#include <vector>

#include "main/inicio.hpp"

// Passes every argument, program name included, and returns the start-up's exit status.
int main(int argc, char** argv) { return zozoza::iniciar(std::vector<std::string>(argv, argv + argc)); }
