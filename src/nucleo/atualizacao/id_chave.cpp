// The key id as text, for the messages of every build, with or without signature checks.
#include "nucleo/atualizacao/assinatura.hpp"

namespace zozoza {

std::string texto_id_chave(const IdChave& id) {
    static const char* hex = "0123456789ABCDEF";
    std::string t;
    for (auto i = id.size(); i-- > 0;) {
        t += hex[id[i] >> 4];
        t += hex[id[i] & 0xF];
    }
    return t;
}

}  // namespace zozoza
