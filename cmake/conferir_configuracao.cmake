# The baked settings are checked by the program's own rules (validar_configuracao in
# src/nucleo/terminal/configuracao.cpp), not by a second copy of them here: a small program built with the build
# machine's compiler, also in a cross build, runs the check on the values about to be baked. A build with a
# wrong value stops here instead of making a program that opens a wrong address. The check is compiled once
# per build folder, again only when its sources change; each configure only runs it.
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
set(_conferidor "${CMAKE_BINARY_DIR}/conferir_configuracao")
set(_marca "${_conferidor}.fontes")
set(_feita "")
if(EXISTS "${_marca}" AND EXISTS "${_conferidor}")
    file(READ "${_marca}" _feita)
endif()
if(NOT _feita STREQUAL _impressao)
    file(REMOVE "${_marca}")
    execute_process(
        COMMAND "${ZOZOZA_CXX_MAQUINA}" -std=c++20 -ffunction-sections -Wl,--gc-sections
                "-I${PROJECT_SOURCE_DIR}/src" ${_fontes} -lsodium -o "${_conferidor}"
        RESULT_VARIABLE _falhou ERROR_VARIABLE _erros)
    if(_falhou)
        message(FATAL_ERROR "settings: the settings check did not build (needs libsodium-dev and "
                            "nlohmann-json3-dev on the build machine):\n${_erros}")
    endif()
    file(WRITE "${_marca}" "${_impressao}")
endif()
execute_process(
    COMMAND "${_conferidor}" "${ZOZOZA_ORIGEM_PDV}" "${ZOZOZA_PAINEL}" "${ZOZOZA_EMAIL_SUPORTE}"
            "${ZOZOZA_HOST_ATUALIZACAO}" "${ZOZOZA_CHAVE_PUBLICA}" "${ZOZOZA_SONDA_INTERNET_1}"
            "${ZOZOZA_SONDA_INTERNET_2}"
    RESULT_VARIABLE _invalida ERROR_VARIABLE _texto)
if(_invalida)
    string(STRIP "${_texto}" _texto)
    message(FATAL_ERROR "${_texto}")
endif()
