// Start at logon on Windows: the per-user Run value and Explorer's StartupApproved record beside it.
#include <windows.h>

#include <array>
#include <vector>

#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/autostart.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {
namespace {

using win32::Chave;

constexpr const wchar_t* CHAVE_RUN = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* CHAVE_APROVACAO =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Explorer's "turned on" record: 02 and eleven zeros. "Turned off" carries a non-zero time in the last 8.
constexpr std::array<BYTE, 12> APROVADO{0x02};

Status falha(LSTATUS codigo) { return erro(texto_erro_sistema(static_cast<int>(codigo))); }

LSTATUS abrir(const wchar_t* caminho, REGSAM acesso, Chave& chave) {
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, caminho, 0, acesso, chave.receber());
}

// The value's raw bytes and type; nothing when it cannot be read.
bool ler_valor(HKEY chave, const std::wstring& nome, DWORD& tipo, std::vector<BYTE>& dados) {
    DWORD tamanho = 0;
    if (::RegQueryValueExW(chave, nome.c_str(), nullptr, &tipo, nullptr, &tamanho) != ERROR_SUCCESS)
        return false;
    dados.resize(tamanho);
    if (::RegQueryValueExW(chave, nome.c_str(), nullptr, &tipo, dados.data(), &tamanho) != ERROR_SUCCESS)
        return false;
    dados.resize(tamanho);
    return true;
}

class AutostartWin32 final : public Autostart {
public:
    AutostartWin32(const std::string& nome, const std::string& executavel)
        : nome_(win32::largo(nome)),
          // Quoted: a per-user install folder has spaces, and an unquoted path with spaces lets Windows
          // start a program planted at a shorter prefix of it ("C:\Users\Ana Lima\..." -> "C:\Users\Ana").
          comando_(L"\"" + win32::largo(executavel) + L"\" ") {}

    Resultado<bool> ativado() override {
        Chave run;
        if (auto r = abrir(CHAVE_RUN, KEY_READ, run); r != ERROR_SUCCESS)
            return erro(texto_erro_sistema(static_cast<int>(r)));
        DWORD tipo = 0;
        std::vector<BYTE> dados;
        // The stored path is not compared with this executable's: a moved program still counts.
        const bool registrado =
            ler_valor(run.get(), nome_, tipo, dados) && (tipo == REG_SZ || tipo == REG_EXPAND_SZ);
        return registrado && !desligado_pelo_usuario();
    }

    Status ativar() override {
        Chave run;
        if (auto r = abrir(CHAVE_RUN, KEY_SET_VALUE, run); r != ERROR_SUCCESS) return falha(r);
        const auto bytes = static_cast<DWORD>((comando_.size() + 1) * sizeof(wchar_t));
        if (auto r = ::RegSetValueExW(run.get(), nome_.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(comando_.c_str()), bytes);
            r != ERROR_SUCCESS)
            return falha(r);
        // Systems without Explorer's record of startup apps have nothing to approve.
        Chave aprovacao;
        if (abrir(CHAVE_APROVACAO, KEY_SET_VALUE, aprovacao) != ERROR_SUCCESS) return sucesso();
        if (auto r = ::RegSetValueExW(aprovacao.get(), nome_.c_str(), 0, REG_BINARY, APROVADO.data(),
                                      static_cast<DWORD>(APROVADO.size()));
            r != ERROR_SUCCESS)
            return falha(r);
        return sucesso();
    }

    // The approval record stays as it is: Explorer keeps it for an entry that comes back.
    Status desativar() override {
        Chave run;
        if (auto r = abrir(CHAVE_RUN, KEY_SET_VALUE, run); r != ERROR_SUCCESS) return falha(r);
        if (auto r = ::RegDeleteValueW(run.get(), nome_.c_str()); r != ERROR_SUCCESS) return falha(r);
        return sucesso();
    }

private:
    // Explorer records "turned off" as a non-zero time in the last 8 bytes; anything unreadable or
    // shorter is no such record.
    bool desligado_pelo_usuario() const {
        Chave aprovacao;
        if (abrir(CHAVE_APROVACAO, KEY_QUERY_VALUE, aprovacao) != ERROR_SUCCESS) return false;
        DWORD tipo = 0;
        std::vector<BYTE> dados;
        if (!ler_valor(aprovacao.get(), nome_, tipo, dados) || dados.size() < 8) return false;
        for (auto i = dados.size() - 8; i < dados.size(); ++i)
            if (dados[i] != 0) return true;
        return false;
    }

    std::wstring nome_;
    std::wstring comando_;
};

}  // namespace

// The identifier names nothing here: Windows lists startup entries by their display name.
std::unique_ptr<Autostart> criar_autostart(const std::string& nome, const std::string&,
                                           const std::string& executavel) {
    return std::make_unique<AutostartWin32>(nome, executavel);
}

std::string caminho_executavel() {
    std::wstring caminho(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
        if (n == 0) return {};
        if (n < caminho.size()) return win32::utf8(std::wstring_view(caminho.data(), n));
        caminho.resize(caminho.size() * 2);  // truncated: a long path
    }
}

}  // namespace zozoza::plataforma
