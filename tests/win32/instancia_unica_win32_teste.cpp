// The Windows single-instance facility for real under Wine: two starts of a small program using it.
#include <gtest/gtest.h>

#include "apoio.hpp"

namespace zozoza::teste {
namespace {

namespace fs = std::filesystem;

// Runs the probe program as separate processes that meet through files in one temporary folder.
// The children inherit the two variables set here, which tell them where to write. A test must
// wait for "pronto" before the next start: until then the first may not hold the instance yet, and
// the second could take it.
class InstanciaUnicaWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ::SetEnvironmentVariableW(L"ZOZOZA_PRONTO", (pasta_.caminho / L"pronto").c_str());
        ::SetEnvironmentVariableW(L"ZOZOZA_REGISTRO", (pasta_.caminho / L"registro").c_str());
    }
    void TearDown() override {
        // Ends what a failed test left running; for a process already gone the call just fails.
        // Termination is asynchronous, hence the wait: the folder is the children's working
        // folder, and Windows does not delete it while one of them lives.
        for (auto& p : processos_) {
            ::TerminateProcess(p.hProcess, 9);
            ::WaitForSingleObject(p.hProcess, 5000);
            ::CloseHandle(p.hProcess);
            ::CloseHandle(p.hThread);
        }
    }

    // Starts the probe program without waiting; `argumentos` follow its name on the command line.
    HANDLE iniciar(const std::wstring& argumentos) {
        std::wstring linha =
            L"\"" + (pasta_dos_testes() / L"zozoza_instancia_prova.exe").native() + L"\" " + argumentos;
        STARTUPINFOW inicio{};
        inicio.cb = sizeof inicio;
        PROCESS_INFORMATION p{};
        if (!::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              pasta_.caminho.c_str(), &inicio, &p))
            return nullptr;
        // The list owns both handles until TearDown. The caller only borrows the one returned and
        // must not close it.
        processos_.push_back(p);
        return p.hProcess;
    }

    // Nothing means still running after the limit. Comparing the result with DWORD{0} therefore
    // fails for a hung process as well as for a wrong exit code.
    static std::optional<DWORD> fim(HANDLE processo, DWORD limite_ms = 20000) {
        if (::WaitForSingleObject(processo, limite_ms) != WAIT_OBJECT_0) return std::nullopt;
        DWORD codigo = 0;
        ::GetExitCodeProcess(processo, &codigo);
        return codigo;
    }

    PastaTemporaria pasta_;
    std::vector<PROCESS_INFORMATION> processos_;
};

TEST_F(InstanciaUnicaWin32, SegundaEntregaArgumentosEPastaESai0) {
    HANDLE primeira = iniciar(L"");
    ASSERT_NE(primeira, nullptr);
    ASSERT_TRUE(esperar_arquivo(pasta_.caminho / L"pronto"));

    HANDLE segunda = iniciar(L"--qualquer \"com espaço\" ação");
    ASSERT_NE(segunda, nullptr);
    EXPECT_EQ(fim(segunda), DWORD{0});
    EXPECT_EQ(fim(primeira), DWORD{0}) << "the first got the hand-over and ended";
    // The first start exits with 0 only after the record was renamed into place, so the file
    // should already be there and a short limit is enough.
    auto registro = esperar_arquivo(pasta_.caminho / L"registro", std::chrono::seconds(1));
    ASSERT_TRUE(registro);
    // Working folder, then the arguments. The C runtime reads them in the ANSI code page, where
    // "ç" and "ã" survive only as replaced bytes: the first instance ignores them anyway.
    auto linhas = std::vector<std::string>{};
    // Each line ends in a newline, so the search stops after the last one without adding an empty
    // entry: "a\nb\n" gives "a" and "b".
    for (std::size_t i = 0, j; (j = registro->find('\n', i)) != std::string::npos; i = j + 1)
        linhas.push_back(registro->substr(i, j - i));
    // The folder, the program's name and three arguments: the quoted one must arrive whole, space
    // included.
    ASSERT_EQ(linhas.size(), 5u) << *registro;
    // The folder is sent as UTF-8. Through u8string the path is decoded as such; a plain
    // std::string would be read in the ANSI code page.
    EXPECT_EQ(fs::path(std::u8string(linhas[0].begin(), linhas[0].end())), pasta_.caminho);
    EXPECT_TRUE(linhas[1].ends_with("zozoza_instancia_prova.exe")) << linhas[1];
    EXPECT_EQ(linhas[2], "--qualquer");
    EXPECT_TRUE(linhas[3].starts_with("com espa")) << linhas[3];
}

TEST_F(InstanciaUnicaWin32, PrimeiraMortaNaoBloqueiaANova) {
    HANDLE primeira = iniciar(L"");
    ASSERT_TRUE(esperar_arquivo(pasta_.caminho / L"pronto"));
    // Killed from outside, the first start runs no cleanup, so only the system can release what it
    // held.
    ASSERT_TRUE(::TerminateProcess(primeira, 9));
    ASSERT_EQ(fim(primeira), DWORD{9});
    // Without this, the dead process's file would satisfy the next wait before the new start has
    // claimed anything.
    fs::remove(pasta_.caminho / L"pronto");

    HANDLE nova = iniciar(L"");
    ASSERT_TRUE(esperar_arquivo(pasta_.caminho / L"pronto")) << "the new start is first";
    HANDLE depois = iniciar(L"depois");
    EXPECT_EQ(fim(depois), DWORD{0});
    EXPECT_EQ(fim(nova), DWORD{0});
    auto registro = esperar_arquivo(pasta_.caminho / L"registro", std::chrono::seconds(1));
    ASSERT_TRUE(registro);
    // The leading newline makes the match a whole line, not just the end of a longer argument.
    EXPECT_TRUE(registro->ends_with("\ndepois\n")) << *registro;
}

// What a stranger's message gets: no confirmation, and the channel goes on serving real hand-overs.
TEST_F(InstanciaUnicaWin32, MensagemEstranhaNaoEhConfirmadaEOCanalContinua) {
    HANDLE primeira = iniciar(L"");
    ASSERT_TRUE(esperar_arquivo(pasta_.caminho / L"pronto"));
    DWORD sessao = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &sessao);
    // The channel's name is the identifier given by the probe, a hyphen and the session number.
    // The probe runs in this test's session, so the number is the same on both sides.
    const std::wstring canal = L"\\\\.\\pipe\\com.zozoza.pdv.teste-" + std::to_wstring(sessao);
    HANDLE estranho =
        ::CreateFileW(canal.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(estranho, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD modo = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(estranho, &modo, nullptr, nullptr);
    DWORD n = 0;
    // Well-formed JSON with a number where the list of arguments belongs. The 16 bytes are the
    // text without its closing NUL.
    ASSERT_TRUE(::WriteFile(estranho, "{\"argumentos\":7}", 16, &n, nullptr));
    char resposta[16];
    // The read waits until the other end answers or hangs up, so its failure is the refusal itself
    // and no delay is needed.
    EXPECT_FALSE(::ReadFile(estranho, resposta, sizeof resposta, &n, nullptr)) << "hung up without \"ok\"";
    ::CloseHandle(estranho);
    // Nothing is expected, so a passing run waits out the whole limit; that is why it is short.
    EXPECT_FALSE(esperar_arquivo(pasta_.caminho / L"registro", std::chrono::milliseconds(200)));

    // The same first process, which was not restarted, must still take this hand-over and then end
    // normally.
    HANDLE segunda = iniciar(L"real");
    EXPECT_EQ(fim(segunda), DWORD{0});
    EXPECT_EQ(fim(primeira), DWORD{0});
    auto registro = esperar_arquivo(pasta_.caminho / L"registro", std::chrono::seconds(1));
    ASSERT_TRUE(registro);
    EXPECT_TRUE(registro->ends_with("\nreal\n")) << *registro;
}

}  // namespace
}  // namespace zozoza::teste
