# Built-in files are stored gzip-compressed in the executable. zozoza_embutir(<target> <function> files...)
# generates, in the build tree, a source defining `<function>()` that lists them by "/<name>".
set(ZOZOZA_EMBUTIR_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embutir_arquivos.cmake")

function(zozoza_embutir alvo funcao)
    set(saida "${CMAKE_CURRENT_BINARY_DIR}/${funcao}.cpp")
    add_custom_command(
        OUTPUT "${saida}"
        COMMAND ${CMAKE_COMMAND} -DFUNCAO=${funcao} -DSAIDA=${saida} "-DARQUIVOS=${ARGN}"
                -DTEMP=${CMAKE_CURRENT_BINARY_DIR}/${funcao}.d -P "${ZOZOZA_EMBUTIR_SCRIPT}"
        DEPENDS ${ARGN} "${ZOZOZA_EMBUTIR_SCRIPT}"
        COMMENT "Embedding ${funcao}"
        VERBATIM)
    target_sources(${alvo} PRIVATE "${saida}")
endfunction()
