# The baked settings are checked by the program's own rules (validar_configuracao in
# src/nucleo/terminal/configuracao.cpp), not by a second copy of them here: a small program built with the build
# machine's compiler, also in a cross build, runs the check on the values about to be baked. A build with a
# wrong value stops here instead of making a program that opens a wrong address. The check is compiled once
# per build folder, again only when its sources change; each configure only runs it.
#
# The release scripts run this same file before they build anything:
#   cmake -DZOZOZA_PASTA_CONFERIDOR=PASTA -P cmake/conferir_configuracao.cmake
# builds the check into PASTA (its key reader is `PASTA/conferir_configuracao --chave-publica`);
# adding -DZOZOZA_CONFERIR=ON also checks the settings configure would bake: those of the initial-cache file
# -DZOZOZA_DEFINICOES=ARQUIVO and of -DZOZOZA_…=VALOR, the CMake defaults for the rest. A refused value
# prints the program's text on standard output, alone, and the command fails.
if(CMAKE_SCRIPT_MODE_FILE)
    get_filename_component(PROJECT_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    set(_pasta "${ZOZOZA_PASTA_CONFERIDOR}")
    if(NOT _pasta)
        message(FATAL_ERROR "settings: -DZOZOZA_PASTA_CONFERIDOR=PASTA is missing")
    endif()
    file(MAKE_DIRECTORY "${_pasta}")
else()
    set(_pasta "${CMAKE_BINARY_DIR}")
endif()
find_program(ZOZOZA_CXX_MAQUINA NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_fontes app/conferir_configuracao.cpp nucleo/terminal/configuracao.cpp nucleo/terminal/chave_publica.cpp)
list(TRANSFORM _fontes PREPEND "${PROJECT_SOURCE_DIR}/src/")
file(GLOB_RECURSE _cabecalhos "${PROJECT_SOURCE_DIR}/src/*.hpp")
set(_impressao "${ZOZOZA_CXX_MAQUINA}")
foreach(_arquivo IN LISTS _fontes _cabecalhos)
    file(SHA256 "${_arquivo}" _resumo)
    string(APPEND _impressao ";${_arquivo}=${_resumo}")
endforeach()
string(SHA256 _impressao "${_impressao}")
set(_conferidor "${_pasta}/conferir_configuracao")
set(_marca "${_conferidor}.fontes")
set(_feita "")
if(EXISTS "${_marca}" AND EXISTS "${_conferidor}")
    file(READ "${_marca}" _feita)
endif()
if(NOT _feita STREQUAL _impressao)
    # Built under a name of its own and renamed into place: two release scripts may build it at once, and
    # each runs a whole file.
    string(RANDOM LENGTH 12 _sufixo)
    execute_process(
        COMMAND "${ZOZOZA_CXX_MAQUINA}" -std=c++20 -ffunction-sections -Wl,--gc-sections
                "-I${PROJECT_SOURCE_DIR}/src" ${_fontes} -lsodium -o "${_conferidor}.${_sufixo}"
        RESULT_VARIABLE _falhou ERROR_VARIABLE _erros)
    if(_falhou)
        file(REMOVE "${_conferidor}.${_sufixo}")
        message(FATAL_ERROR "settings: the settings check did not build (needs libsodium-dev and "
                            "nlohmann-json3-dev on the build machine):\n${_erros}")
    endif()
    file(RENAME "${_conferidor}.${_sufixo}" "${_conferidor}")
    file(WRITE "${_marca}.${_sufixo}" "${_impressao}")
    file(RENAME "${_marca}.${_sufixo}" "${_marca}")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
    if(NOT ZOZOZA_CONFERIR)
        return()
    endif()
    # What configure reads, in its order: the initial cache first, then the defaults for what it left unset.
    if(ZOZOZA_DEFINICOES)
        include("${ZOZOZA_DEFINICOES}")
    endif()
    include("${CMAKE_CURRENT_LIST_DIR}/configuracao.cmake")
endif()
execute_process(
    COMMAND "${_conferidor}" "${ZOZOZA_ORIGEM_PDV}" "${ZOZOZA_PAINEL}" "${ZOZOZA_EMAIL_SUPORTE}"
            "${ZOZOZA_HOST_ATUALIZACAO}" "${ZOZOZA_CHAVE_PUBLICA}" "${ZOZOZA_SONDA_INTERNET_1}"
            "${ZOZOZA_SONDA_INTERNET_2}"
    RESULT_VARIABLE _invalida ERROR_VARIABLE _texto)
if(_invalida)
    string(STRIP "${_texto}" _texto)
    if(NOT _texto)
        set(_texto "settings: the settings check did not run: ${_invalida}")
    endif()
    if(CMAKE_SCRIPT_MODE_FILE)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${_texto}")
    endif()
    message(FATAL_ERROR "${_texto}")
endif()
