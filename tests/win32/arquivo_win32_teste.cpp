// Windows error texts, the local data folder and the durable file replacement, for real under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "apoio.hpp"
#include "nucleo/terminal/lembrado.hpp"
#include "plataforma/arquivo.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/pasta_dados.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and NUL bytes as they are on disk. A missing file also reads as an empty
// string, so comparing with "" does not prove that the file exists.
std::string ler(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(entrada), {});
}

TEST(ErroSistemaWin32, MensagemDoSistemaSemFimDeLinhaEOCodigo) {
    for (int codigo : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        const auto texto = texto_erro_sistema(codigo);
        const auto sufixo = " (os error " + std::to_string(codigo) + ")";
        // Must stop the test here: with no text before the suffix, the index computed below would
        // wrap around zero.
        ASSERT_GT(texto.size(), sufixo.size()) << texto;
        EXPECT_TRUE(texto.ends_with(sufixo)) << texto;
        EXPECT_EQ(texto.find_first_of("\r\n"), std::string::npos) << texto;
        // The character just before the suffix, which brings its own space. In "File not found.
        // (os error 2)" it is the full stop; a blank left over from the system's text would show
        // up here.
        EXPECT_NE(texto[texto.size() - sufixo.size() - 1], ' ') << texto;
    }
    // Wine's wording for code 2 comes with CR LF, which must go.
    EXPECT_EQ(texto_erro_sistema(2), teste::sob_wine()
                                         ? "File not found. (os error 2)"
                                         : "The system cannot find the file specified. (os error 2)");
}

TEST(ErroSistemaWin32, CodigoSemMensagemAindaSeNomeia) {
    // 0x3FFFFFF0 is 1073741808 in decimal. With no system text to show, the number stands both in
    // the sentence and in the usual suffix, so callers that look for the suffix still find it.
    EXPECT_EQ(texto_erro_sistema(0x3FFFFFF0), "Unknown error 1073741808 (os error 1073741808)");
}

TEST(PastaDadosWin32, EhAPastaLocalDoUsuarioELembradoFicaEmComZozozaPdv) {
    auto pasta = pasta_dados_local();
    ASSERT_TRUE(pasta);
    // Read as UTF-16, since a user name outside the ANSI code page would be damaged in the narrow
    // environment.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(fs::path(local), *pasta);
    EXPECT_EQ(*caminho_lembrado(pasta), *pasta / L"com.zozoza.pdv" / L"lembrado.json");
}

class SubstituirWin32 : public ::testing::Test {
protected:
    // A folder name outside the ANSI code page, so a narrow path anywhere would miss it.
    fs::path destino() const { return pasta_.caminho / L"ação ☕" / L"lembrado.json"; }
    // Only the parent folder is made, so each test starts with no file at the destination and the
    // first replacement has to create it.
    void SetUp() override { fs::create_directories(destino().parent_path()); }
    // Counts every entry beside the destination. The tests expect 1, the file itself; a temporary
    // left behind would make it 2.
    std::size_t arquivos() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(destino().parent_path()), {}));
    }
    teste::PastaTemporaria pasta_;
};

TEST_F(SubstituirWin32, CriaESubstituiSemDeixarTemporario) {
    ASSERT_TRUE(substituir_arquivo(destino(), "primeiro"));
    EXPECT_EQ(ler(destino()), "primeiro");
    // The length is given because the text holds a NUL: 7 bytes, the NUL and 8 more make 16. Built
    // from the literal alone, the string would end after "segundo".
    ASSERT_TRUE(substituir_arquivo(destino(), std::string("segundo\0com nulo", 16)));
    EXPECT_EQ(ler(destino()), std::string("segundo\0com nulo", 16));
    ASSERT_TRUE(substituir_arquivo(destino(), ""));
    EXPECT_EQ(ler(destino()), "");
    // Also shows that the empty file is really there, which the empty read above cannot tell from
    // a missing one.
    EXPECT_EQ(arquivos(), 1u);
}

TEST_F(SubstituirWin32, FalhaDeixaOConteudoAnteriorENenhumTemporario) {
    ASSERT_TRUE(substituir_arquivo(destino(), "anterior"));
    {
        // Held open without delete sharing: the rename over it is refused.
        HANDLE aberto = ::CreateFileW(destino().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(aberto, INVALID_HANDLE_VALUE);
        // The result is kept and the handle closed before anything is asserted on it: a failing
        // ASSERT leaves the test at once, and an open handle would then keep the file locked.
        auto r = substituir_arquivo(destino(), "novo");
        ::CloseHandle(aberto);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.erro().ends_with(")")) << r.erro();
        EXPECT_NE(r.erro().find(" (os error "), std::string::npos) << r.erro();
    }
    EXPECT_EQ(ler(destino()), "anterior");
    EXPECT_EQ(arquivos(), 1u);

    // The other way to fail: the parent folder does not exist. It is not created on the way, and
    // the system's code 3 (path not found) reaches the caller.
    auto sem_pasta = substituir_arquivo(pasta_.caminho / L"não existe" / L"x.json", "x");
    ASSERT_FALSE(sem_pasta);
    EXPECT_TRUE(sem_pasta.erro().ends_with(" (os error 3)")) << sem_pasta.erro();
}

TEST_F(SubstituirWin32, LembradoIdaEVoltaEmCaminhoLargo) {
    const Lembrado l{true, std::string("Cantina São João"), std::string("Caixa ☕ 1")};
    salvar_lembrado(destino(), l);
    EXPECT_EQ(ler(destino()),
              R"({"maximizado":true,"restaurante":"Cantina São João","terminal":"Caixa ☕ 1"})");
    const auto lido = carregar_lembrado(destino());
    EXPECT_TRUE(lido.maximizado);
    EXPECT_EQ(lido.restaurante, l.restaurante);
    EXPECT_EQ(lido.terminal, l.terminal);
}

// The download's part file is opened, appended to and read back by this, in a folder like the user's.
TEST_F(SubstituirWin32, AbrirArquivoUsaOCaminhoLargo) {
    const auto caminho = destino().parent_path() / L"instalador ☕.exe";
    // "wb" creates the file with two bytes, then "ab" must add the third after them: a second
    // truncation would leave only 90. Neither text holds a NUL, so strlen gives the true sizes.
    for (const auto& [modo, bytes] : {std::pair{"wb", "MZ"}, std::pair{"ab", "\x90"}}) {
        std::FILE* f = abrir_arquivo(caminho, modo);
        ASSERT_NE(f, nullptr) << modo;
        EXPECT_EQ(std::fwrite(bytes, 1, std::strlen(bytes), f), std::strlen(bytes));
        std::fclose(f);
    }
    EXPECT_EQ(ler(caminho), "MZ\x90");
    std::FILE* f = abrir_arquivo(caminho, "rb");
    ASSERT_NE(f, nullptr);
    char lido[4] = {};
    // Four bytes are asked for and three come, so the file ends right after the appended one.
    EXPECT_EQ(std::fread(lido, 1, sizeof lido, f), 3u);
    std::fclose(f);
    EXPECT_EQ(abrir_arquivo(destino().parent_path() / L"não há.exe", "rb"), nullptr);
}

}  // namespace
}  // namespace zozoza::plataforma
