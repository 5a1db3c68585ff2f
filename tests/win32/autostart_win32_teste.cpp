// The Windows autostart facility for real under Wine: the Run value and Explorer's approval record.
#include <gtest/gtest.h>

#include <vector>

#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/erro_sistema.hpp"

namespace zozoza::plataforma {
namespace {

using Bytes = std::vector<BYTE>;

// Under HKEY_CURRENT_USER, as is the approval key: Windows runs the command in each value of this
// key when the user logs on.
constexpr const wchar_t* RUN = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* APROVACAO =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Outside the ANSI code page: the value must be written in UTF-16, not through it.
constexpr const char* EXECUTAVEL = "C:\\Users\\Ana Lima ☕\\AppData\\Local\\Zozoza PDV\\zozoza-pdv.exe";
// The quotes keep the spaces in the path from ending the program's name early. The space after the
// closing quote belongs to the expected value, because the comparison is exact.
constexpr const wchar_t* COMANDO = L"\"C:\\Users\\Ana Lima ☕\\AppData\\Local\\Zozoza PDV\\zozoza-pdv.exe\" ";

// Explorer's "turned off" record: 03 00 00 00 and the FILETIME at which the user did it.
const Bytes DESLIGADO{0x03, 0, 0, 0, 0x10, 0x7B, 0x2C, 0x5E, 0x91, 0xC3, 0xDA, 0x01};
// The record that enabling writes, with no time in its last eight bytes.
const Bytes LIGADO{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Asks twice: without a buffer for the type and size, then for the data. Any registry type is
// accepted, so the caller can check which one was stored. A missing key and a missing value both
// give nothing.
std::optional<std::pair<DWORD, Bytes>> valor(const wchar_t* chave, const std::wstring& nome) {
    DWORD tipo = 0;
    DWORD tamanho = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, chave, nome.c_str(), RRF_RT_ANY, &tipo, nullptr, &tamanho) !=
        ERROR_SUCCESS)
        return std::nullopt;
    Bytes dados(tamanho);
    ::RegGetValueW(HKEY_CURRENT_USER, chave, nome.c_str(), RRF_RT_ANY, &tipo, dados.data(), &tamanho);
    // The second call reports the bytes it really copied, which for strings can be fewer than the
    // size first announced.
    dados.resize(tamanho);
    return std::pair{tipo, dados};
}

// Returns void because ASSERT_EQ needs it. A failure here marks the test as failed but does not
// stop the caller.
void gravar(const wchar_t* chave, const std::wstring& nome, const Bytes& dados) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, chave, nome.c_str(), REG_BINARY, dados.data(),
                                static_cast<DWORD>(dados.size())),
              ERROR_SUCCESS);
}

class AutostartWin32 : public ::testing::Test {
protected:
    // Windows has the approval key from the first logon on; a fresh Wine prefix does not.
    void SetUp() override {
        win32::Chave chave;
        // Opens the key when it exists and creates it otherwise, so it also restores the key for
        // whichever test follows the one that deletes it.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, APROVACAO, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    chave.receber(), nullptr),
                  ERROR_SUCCESS);
    }
    // The results are ignored on purpose: a test may end with either value already gone.
    void TearDown() override {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN, nome_.c_str());
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, APROVACAO, nome_.c_str());
    }
    std::unique_ptr<Autostart> facilidade() {
        return criar_autostart(nome_utf8_, "com.zozoza.pdv", EXECUTAVEL);
    }

    // The process id keeps the test's values apart from an installed program's and from another
    // run's. The UTF-8 and UTF-16 forms must stay the same name, since one goes to the facility
    // and the other to the direct registry calls.
    std::string nome_utf8_ = "Zozoza PDV teste " + std::to_string(::GetCurrentProcessId());
    std::wstring nome_ = L"Zozoza PDV teste " + std::to_wstring(::GetCurrentProcessId());
};

TEST_F(AutostartWin32, IdaEVoltaComORegistroDeAprovacao) {
    auto a = facilidade();
    // The result itself only tells that the state could be read; the answer is the bool inside it,
    // checked on the next line.
    ASSERT_TRUE(a->ativado());
    EXPECT_FALSE(*a->ativado());

    ASSERT_TRUE(a->ativar());
    ASSERT_TRUE(a->ativar()) << "enabling twice succeeds";
    EXPECT_TRUE(*a->ativado());
    auto run = valor(RUN, nome_);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->first, DWORD{REG_SZ});
    // RegGetValueW ends string data with a NUL even if it was stored without one, so the bytes can
    // be read as a C string.
    const std::wstring comando(reinterpret_cast<const wchar_t*>(run->second.data()));
    EXPECT_EQ(comando, COMANDO);
    auto aprovacao = valor(APROVACAO, nome_);
    ASSERT_TRUE(aprovacao);
    EXPECT_EQ(aprovacao->first, DWORD{REG_BINARY});
    EXPECT_EQ(aprovacao->second, LIGADO);

    ASSERT_TRUE(a->desativar());
    EXPECT_FALSE(*a->ativado());
    EXPECT_FALSE(valor(RUN, nome_));
    EXPECT_EQ(valor(APROVACAO, nome_)->second, LIGADO) << "the approval record is left as it was";

    // Disabling what is already disabled is an error, unlike enabling twice: the value to delete
    // is missing, and the system's code 2 comes back.
    auto de_novo = a->desativar();
    ASSERT_FALSE(de_novo);
    EXPECT_EQ(de_novo.erro(), texto_erro_sistema(2));
}

TEST_F(AutostartWin32, DesligadoPeloUsuarioConformeOsUltimosOitoBytes) {
    struct Caso {
        const char* nome;
        std::optional<Bytes> aprovacao;
        bool ativado;
    };
    // Only the last eight bytes decide, and any non-zero one means off. A leading 03 with a zero
    // time is therefore on, while an 8-byte record ending in 1 is off. With 7 bytes there are no
    // last eight, so the entry counts as on.
    const std::vector<Caso> casos{
        {"turned off in Startup apps", DESLIGADO, false},
        {"turned on", LIGADO, true},
        {"03 with a zero time", Bytes{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"8 bytes, the last non-zero", Bytes{0, 0, 0, 0, 0, 0, 0, 1}, false},
        {"7 bytes, too short to say", Bytes{3, 1, 1, 1, 1, 1, 1}, true},
        {"empty", Bytes{}, true},
        {"no record", std::nullopt, true},
    };
    auto a = facilidade();
    for (const auto& caso : casos) {
        // Enabling writes an approval record of its own. It is deleted right after, so the "no
        // record" case really has none and nothing is left from the case before.
        ASSERT_TRUE(a->ativar());
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, APROVACAO, nome_.c_str());
        // An empty record is still written, as a value of zero bytes; only nullopt leaves the
        // value out.
        if (caso.aprovacao) gravar(APROVACAO, nome_, *caso.aprovacao);
        auto r = a->ativado();
        ASSERT_TRUE(r) << caso.nome;
        EXPECT_EQ(*r, caso.ativado) << caso.nome;
    }
    // Enabling again approves it again.
    gravar(APROVACAO, nome_, DESLIGADO);
    ASSERT_TRUE(a->ativar());
    EXPECT_TRUE(*a->ativado());
    EXPECT_EQ(valor(APROVACAO, nome_)->second, LIGADO);
}

TEST_F(AutostartWin32, SemAChaveDeAprovacaoAtivaMesmoAssim) {
    // Takes the key away with all its values; enabling must then succeed without making it again.
    ASSERT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, APROVACAO), ERROR_SUCCESS);
    auto a = facilidade();
    ASSERT_TRUE(a->ativar());
    EXPECT_TRUE(*a->ativado());
    EXPECT_FALSE(valor(APROVACAO, nome_)) << "the key is Explorer's to make";
}

TEST_F(AutostartWin32, CaminhoArmazenadoNaoEhComparadoEUmValorQueNaoEhTextoNaoConta) {
    // Same value name, another path: the entry counts as enabled whatever program it names, and
    // enabling again replaces the path with the current one.
    auto movido = criar_autostart(nome_utf8_, "com.zozoza.pdv", "D:\\outro lugar\\zozoza-pdv.exe");
    ASSERT_TRUE(movido->ativar());
    EXPECT_TRUE(*facilidade()->ativado());
    ASSERT_TRUE(facilidade()->ativar());
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(valor(RUN, nome_)->second.data())), COMANDO);

    // Writing over the value changes its type too, so the name is still there but holds no
    // command.
    const DWORD numero = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, RUN, nome_.c_str(), REG_DWORD, &numero, sizeof numero),
              ERROR_SUCCESS);
    EXPECT_FALSE(*facilidade()->ativado());
}

TEST(CaminhoExecutavelWin32, EhEsteProgramaEmUtf8) {
    EXPECT_TRUE(caminho_executavel().ends_with("\\zozoza_testes_win32.exe")) << caminho_executavel();
}

}  // namespace
}  // namespace zozoza::plataforma
