# Deployment settings, baked into the executable. Override with -D at configure time.
set(ZOZOZA_ORIGEM_PDV "https://pdv.zozoza.com.br" CACHE STRING "HTTPS origin of the PDV web")
set(ZOZOZA_PAINEL "https://painel.zozoza.com.br" CACHE STRING "HTTPS origin of the management panel")
set(ZOZOZA_EMAIL_SUPORTE "suporte@zozoza.com.br" CACHE STRING "Support mailbox of the help link")
set(ZOZOZA_HOST_ATUALIZACAO "atualizacoes.zozoza.com.br" CACHE STRING "Update host, with optional :port")
set(ZOZOZA_CHAVE_PUBLICA "" CACHE STRING "Base64 Minisign public key that signs the installers")
set(ZOZOZA_SONDA_INTERNET_1 "https://www.google.com/generate_204" CACHE STRING "First internet probe")
set(ZOZOZA_SONDA_INTERNET_2 "https://www.cloudflare.com/cdn-cgi/trace" CACHE STRING "Second internet probe")

# src/nucleo/CMakeLists.txt checks them with the program's own rules (cmake/conferir_configuracao.cmake).

# Each value as a C++ string literal for the generated source: the program's rules allow `"` and `\` in a
# probe and `$`, `{` in a mail address. Configure stops at the check on any value the rules refuse, so what
# gets compiled is printable ASCII.
function(zozoza_literal_cpp saida valor)
    string(REPLACE "\\" "\\\\" valor "${valor}")
    string(REPLACE "\"" "\\\"" valor "${valor}")
    set(${saida} "\"${valor}\"" PARENT_SCOPE)
endfunction()
foreach(_nome ORIGEM_PDV PAINEL EMAIL_SUPORTE HOST_ATUALIZACAO CHAVE_PUBLICA SONDA_INTERNET_1 SONDA_INTERNET_2)
    zozoza_literal_cpp(ZOZOZA_${_nome}_CPP "${ZOZOZA_${_nome}}")
endforeach()
