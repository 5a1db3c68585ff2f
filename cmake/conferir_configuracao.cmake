# The baked settings are checked by the program's own rules (validar_configuracao in
# src/main/configuracao.cpp), not by a second copy of them here: a small program built with the build
# machine's compiler, also in a cross build, runs the check on the values configure_file baked in. A
# build with a wrong value stops here instead of making a program that opens a wrong address.
find_program(ZOZOZA_CXX_MAQUINA NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_fontes main/conferir_configuracao.cpp main/configuracao.cpp main/assinatura.cpp)
list(TRANSFORM _fontes PREPEND "${PROJECT_SOURCE_DIR}/src/")
set(_conferidor "${CMAKE_BINARY_DIR}/conferir_configuracao")
execute_process(
    COMMAND "${ZOZOZA_CXX_MAQUINA}" -std=c++20 -ffunction-sections -Wl,--gc-sections
            "-I${PROJECT_SOURCE_DIR}/src" ${_fontes}
            "${CMAKE_CURRENT_BINARY_DIR}/configuracao_embutida.cpp" -lsodium -o "${_conferidor}"
    RESULT_VARIABLE _falhou ERROR_VARIABLE _erros)
if(_falhou)
    message(FATAL_ERROR "settings: the settings check did not build (needs libsodium-dev and "
                        "nlohmann-json3-dev on the build machine):\n${_erros}")
endif()
execute_process(COMMAND "${_conferidor}" RESULT_VARIABLE _invalida ERROR_VARIABLE _texto)
if(_invalida)
    string(STRIP "${_texto}" _texto)
    message(FATAL_ERROR "${_texto}")
endif()
