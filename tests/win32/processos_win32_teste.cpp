// Started programs for real under Wine: the browser hand-off through rundll32 and the installer start,
// each with a stand-in that records its arguments in place of the system's program.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "apoio.hpp"
// After windows.h, which apoio.hpp brings.
#include <shellapi.h>
#include "plataforma/abrir_endereco.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/instalador.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

fs::path registrador() { return teste::pasta_dos_testes() / L"zozoza_registrar_argumentos.exe"; }

// What a stand-in recorded: the program that ran, and its arguments.
struct Registro {
    fs::path programa;
    std::vector<std::string> argumentos;
};

Registro ler_registro(const std::string& texto) {
    Registro r;
    for (std::size_t i = 0, j; (j = texto.find('\n', i)) != std::string::npos; i = j + 1) {
        if (i == 0)
            r.programa = win32::caminho_utf8(texto.substr(0, j));
        else
            r.argumentos.push_back(texto.substr(i, j - i));
    }
    return r;
}

std::string ler(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(entrada), {});
}

TEST(CitarArgumentoWin32, VoltaIgualPeloLeitorDoSistema) {
    const std::wstring casos[] = {L"simples",
                                  L"com espaço",
                                  L"",
                                  L"aspas\"dentro",
                                  L"barra\\",
                                  L"barras\\\\\"",
                                  L"C:\\Program Files\\x\\",
                                  L"\\\\servidor\\pasta",
                                  L"tab\tdentro",
                                  L"https://painel.example/a?b=c&d=\"e f\""};
    for (const auto& caso : casos) {
        const std::wstring linha = L"programa " + win32::citar_argumento(caso);
        int n = 0;
        wchar_t** lidos = ::CommandLineToArgvW(linha.c_str(), &n);
        ASSERT_EQ(n, 2) << win32::utf8(linha);
        EXPECT_EQ(std::wstring(lidos[1]), caso) << win32::utf8(linha);
        ::LocalFree(lidos);
    }
}

// The stand-ins write beside and rename; a file renamed into place stays held by the program that renamed
// it for a moment, and Windows refuses a reader then: the wait goes on until it can read it.
TEST(EsperarArquivoWin32, ArquivoAindaPresoPorQuemORenomeouEhLidoDepois) {
    teste::PastaTemporaria pasta;
    const fs::path arquivo = pasta.caminho / L"registro.txt";
    std::ofstream(arquivo, std::ios::binary) << "programa\n/P\n";
    // As MoveFileExW holds it: delete access, everything shared.
    HANDLE preso = ::CreateFileW(arquivo.c_str(), DELETE | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(preso, INVALID_HANDLE_VALUE);
    std::thread soltar([preso] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::CloseHandle(preso);
    });
    const auto lido = teste::esperar_arquivo(arquivo);
    soltar.join();
    ASSERT_TRUE(lido);
    EXPECT_EQ(*lido, "programa\n/P\n");
}

// Puts the stand-in where a system program is, and the original back afterwards.
class ProgramaDoSistemaSubstituido : public ::testing::Test {
protected:
    void substituir(const wchar_t* nome) {
        alvo_ = win32::programa_do_sistema(nome);
        guardado_ = alvo_;
        guardado_ += L".original";
        ASSERT_TRUE(::MoveFileExW(alvo_.c_str(), guardado_.c_str(), MOVEFILE_REPLACE_EXISTING));
        ASSERT_TRUE(::CopyFileW(registrador().c_str(), alvo_.c_str(), FALSE));
        ::SetEnvironmentVariableW(L"ZOZOZA_REGISTRO", registro().c_str());
        // Wine starts its built-in system programs whatever file is there, unless told to load the file.
        sobrescrita_ = nome;
        const std::wstring nativo = L"native";
        ASSERT_EQ(
            ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", nome, REG_SZ,
                              nativo.c_str(), static_cast<DWORD>((nativo.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
    }
    void TearDown() override {
        if (!sobrescrita_.empty())
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", sobrescrita_.c_str());
        if (!guardado_.empty()) ::MoveFileExW(guardado_.c_str(), alvo_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    fs::path registro() const { return pasta_.caminho / L"registro.txt"; }
    // A verified download as the updater leaves it, for the installer start to move.
    fs::path baixado(const std::string& conteudo) {
        const auto caminho = pasta_.caminho / (L"baixado-" + std::to_wstring(++baixados_));
        std::ofstream(caminho, std::ios::binary) << conteudo;
        return caminho;
    }

    teste::PastaTemporaria pasta_;
    int baixados_ = 0;
    fs::path alvo_;
    fs::path guardado_;
    std::wstring sobrescrita_;
};

using AbrirEnderecoWin32 = ProgramaDoSistemaSubstituido;

TEST_F(AbrirEnderecoWin32, Rundll32DoSistemaRecebeExatamenteDoisArgumentos) {
    substituir(L"rundll32.exe");
    // One planted in the current folder is not the one started.
    const fs::path plantado = pasta_.caminho / L"rundll32.exe";
    ASSERT_TRUE(::CopyFileW(registrador().c_str(), plantado.c_str(), FALSE));
    ASSERT_TRUE(::SetCurrentDirectoryW(pasta_.caminho.c_str()));
    const std::string endereco = "https://painel.example/pdv-terminais?adicionar=computador&x=\"a b\"";
    auto aberto = abrir_endereco(endereco);
    ::SetCurrentDirectoryW(teste::pasta_dos_testes().c_str());
    ASSERT_TRUE(aberto);
    auto registrado = teste::esperar_arquivo(registro());
    ASSERT_TRUE(registrado);
    const auto r = ler_registro(*registrado);
    EXPECT_EQ(r.programa, alvo_);
    EXPECT_EQ(r.argumentos, (std::vector<std::string>{"url.dll,FileProtocolHandler", endereco}));
}

TEST_F(AbrirEnderecoWin32, SemRundll32FalhaComOTextoDoSistema) {
    alvo_ = win32::programa_do_sistema(L"rundll32.exe");
    guardado_ = alvo_;
    guardado_ += L".original";
    ASSERT_TRUE(::MoveFileExW(alvo_.c_str(), guardado_.c_str(), MOVEFILE_REPLACE_EXISTING));
    auto r = abrir_endereco("https://painel.example");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), texto_erro_sistema(ERROR_FILE_NOT_FOUND));
}

using InstaladorWin32 = ProgramaDoSistemaSubstituido;

TEST_F(InstaladorWin32, ProgramaNsisComPEmPastaNova) {
    ::SetEnvironmentVariableW(L"ZOZOZA_REGISTRO", registro().c_str());
    const std::string conteudo = ler(registrador());
    const auto origem = baixado(conteudo);
    ASSERT_TRUE(iniciar_instalador(origem, "Zozoza PDV_0.1.2_x64-setup.exe"));
    EXPECT_FALSE(fs::exists(origem)) << "moved, not left behind";
    auto registrado = teste::esperar_arquivo(registro());
    ASSERT_TRUE(registrado);
    const auto r = ler_registro(*registrado);
    EXPECT_EQ(r.argumentos, std::vector<std::string>{"/P"});
    EXPECT_EQ(r.programa.filename(), L"Zozoza PDV_0.1.2_x64-setup.exe");
    // Alone in a folder of its own under %TEMP%: nothing planted beside it is loaded with it.
    EXPECT_EQ(r.programa.parent_path().parent_path(), fs::temp_directory_path().parent_path());
    EXPECT_EQ(std::distance(fs::directory_iterator(r.programa.parent_path()), {}), 1);

    ASSERT_TRUE(iniciar_instalador(baixado(conteudo), "Zozoza PDV_0.1.2_x64-setup.exe"))
        << "a second start gets its own folder";
}

TEST_F(InstaladorWin32, PacoteMsiPeloMsiexecDoSistemaPassivo) {
    substituir(L"msiexec.exe");
    ASSERT_TRUE(iniciar_instalador(baixado("não é um pacote de verdade"), "Zozoza PDV_0.1.2_x64_pt-BR.msi"));
    auto registrado = teste::esperar_arquivo(registro());
    ASSERT_TRUE(registrado);
    const auto r = ler_registro(*registrado);
    EXPECT_EQ(r.programa, alvo_);
    const auto& args = r.argumentos;
    ASSERT_EQ(args.size(), 3u) << *registrado;
    EXPECT_EQ(args[0], "/i");
    EXPECT_EQ(args[2], "/passive");
    const fs::path pacote = win32::caminho_utf8(args[1]);
    EXPECT_EQ(pacote.filename(), L"Zozoza PDV_0.1.2_x64_pt-BR.msi");
    EXPECT_EQ(ler(pacote), "não é um pacote de verdade");
    // %TEMP% ends in a separator, so its parent_path is the folder itself.
    EXPECT_EQ(pacote.parent_path().parent_path(), fs::temp_directory_path().parent_path()) << args[1];
}

TEST(InstaladorNomesWin32, NomeQueNaoEhSoUmArquivoOuDeOutroTipoEhRecusado) {
    for (const char* nome : {"..\\fora.exe", "../fora.exe", "C:setup.exe", "pasta\\setup.exe", "setup.zip",
                             ".exe", "", "setup.exe\n"}) {
        auto r = iniciar_instalador(fs::temp_directory_path() / L"nao-existe", nome);
        EXPECT_FALSE(r) << nome;
    }
}

}  // namespace
}  // namespace zozoza::plataforma
