// The Smart App Control probe for real under Wine, the value set by reg.exe as `wine reg add` does.
#include <gtest/gtest.h>

#include "apoio.hpp"
#include "plataforma/controle_inteligente.hpp"

namespace zozoza::plataforma {
namespace {

constexpr const wchar_t* CHAVE = L"\"HKLM\\SYSTEM\\CurrentControlSet\\Control\\CI\\Policy\"";
constexpr const wchar_t* VALOR = L" /v VerifiedAndReputablePolicyState";

TEST(ControleInteligenteWin32, SoUmDwordIgualAUmImpoe) {
    struct Caso {
        const wchar_t* tipo_e_dado;
        bool ativo;
    };
    // Read afresh each time: the answer follows every change without a restart.
    const Caso casos[] = {
        {L"/t REG_DWORD /d 1", true},          {L"/t REG_DWORD /d 0", false}, {L"/t REG_DWORD /d 2", false},
        {L"/t REG_DWORD /d 3", false},         {L"/t REG_SZ /d 1", false},    {L"/t REG_QWORD /d 1", false},
        {L"/t REG_BINARY /d 01000000", false}, {L"/t REG_DWORD /d 1", true},
    };
    for (const auto& caso : casos) {
        ASSERT_TRUE(teste::reg(std::wstring(L"add ") + CHAVE + VALOR + L" " + caso.tipo_e_dado + L" /f"));
        EXPECT_EQ(controle_inteligente_ativo(), caso.ativo)
            << std::string(caso.tipo_e_dado, caso.tipo_e_dado + wcslen(caso.tipo_e_dado));
    }
    ASSERT_TRUE(teste::reg(std::wstring(L"delete ") + CHAVE + VALOR + L" /f"));
    EXPECT_FALSE(controle_inteligente_ativo()) << "missing value";
    ASSERT_TRUE(teste::reg(std::wstring(L"delete ") + CHAVE + L" /f"));
    EXPECT_FALSE(controle_inteligente_ativo()) << "missing key";
}

}  // namespace
}  // namespace zozoza::plataforma
