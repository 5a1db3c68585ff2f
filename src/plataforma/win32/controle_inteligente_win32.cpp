// Smart App Control's state: one REG_DWORD under HKLM, read afresh on every call.
#include <windows.h>

#include "plataforma/controle_inteligente.hpp"

namespace zozoza::plataforma {

bool controle_inteligente_ativo() {
    DWORD estado = 0;
    DWORD tamanho = sizeof estado;
    // 1 is "on"; 0 (off), 2 (evaluation), other types and every failure mean it does not enforce.
    const LSTATUS r =
        ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\CI\\Policy",
                       L"VerifiedAndReputablePolicyState", RRF_RT_REG_DWORD, nullptr, &estado, &tamanho);
    return r == ERROR_SUCCESS && estado == 1;
}

}  // namespace zozoza::plataforma
