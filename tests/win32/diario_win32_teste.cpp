// The Windows log file for real under Wine: its folder, rotation with a second writer, cut lines, the header.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "apoio.hpp"
#include "plataforma/arquivo_diario.hpp"
#include "plataforma/pasta_dados.hpp"

namespace zozoza::plataforma {
namespace {

namespace fs = std::filesystem;

std::string ler(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(entrada), {});
}

class DiarioWin32 : public ::testing::Test {
protected:
    // A folder name outside the ANSI code page, so a narrow path anywhere would miss it.
    fs::path arquivo() const { return pasta_.caminho / L"estado ☕" / L"com.zozoza.pdv" / L"zozoza-pdv.log"; }
    std::unique_ptr<ArquivoDiario> abrir(std::uint64_t limite) const {
        auto aberto = abrir_arquivo_diario(arquivo(), limite);
        EXPECT_TRUE(aberto.ok()) << aberto.erro();
        return aberto.ok() ? std::move(*aberto) : nullptr;
    }
    teste::PastaTemporaria pasta_;
};

TEST(PastaEstadoWin32, EhAPastaLocalDoUsuario) { EXPECT_EQ(pasta_estado_local(), pasta_dados_local()); }

TEST_F(DiarioWin32, GiraAoPassarDoLimiteSemGirarDuasVezesComOutraPartida) {
    const std::string linha(29, 'x');
    auto primeira = abrir(100), segunda = abrir(100);
    ASSERT_TRUE(primeira && segunda);
    for (char c : {'a', 'b', 'c'}) ASSERT_TRUE(primeira->acrescentar(c + linha + "\n").ok());
    EXPECT_EQ(fs::file_size(arquivo()), 93u);
    auto rodou = segunda->acrescentar("d" + linha + "\n");  // rotates, the first still holding the file
    ASSERT_TRUE(rodou.ok()) << rodou.erro();
    auto seguiu = primeira->acrescentar("e" + linha + "\n");  // its file is the old one now
    ASSERT_TRUE(seguiu.ok()) << seguiu.erro();
    const fs::path antigo = arquivo().native() + L".1";
    EXPECT_EQ(ler(antigo), "a" + linha + "\nb" + linha + "\nc" + linha + "\n");
    EXPECT_EQ(ler(arquivo()), "d" + linha + "\ne" + linha + "\n");
    // Once more, with the older file open on both sides: it is replaced all the same.
    for (char c : {'f', 'g'}) ASSERT_TRUE(segunda->acrescentar(c + linha + "\n").ok());
    EXPECT_EQ(ler(antigo), "d" + linha + "\ne" + linha + "\nf" + linha + "\n");
    EXPECT_EQ(ler(arquivo()), "g" + linha + "\n");
}

TEST_F(DiarioWin32, LinhaCortadaAntesNaoEngoleAProxima) {
    fs::create_directories(arquivo().parent_path());
    std::ofstream(arquivo(), std::ios::binary) << "inteira\ncort";
    auto diario = abrir(1024 * 1024);
    ASSERT_TRUE(diario);
    ASSERT_TRUE(diario->acrescentar("seguinte\n").ok());
    EXPECT_EQ(ler(arquivo()), "inteira\ncort\nseguinte\n");
}

TEST_F(DiarioWin32, PastaImpossivelOuPastaNoLugarDoArquivoEhRecusada) {
    fs::create_directories(arquivo());
    EXPECT_FALSE(abrir_arquivo_diario(arquivo(), 1000).ok());
    fs::remove_all(pasta_.caminho / L"estado ☕");
    std::ofstream(pasta_.caminho / L"estado ☕") << "um arquivo onde vai a pasta";
    EXPECT_FALSE(abrir_arquivo_diario(arquivo(), 1000).ok());
}

TEST(CabecalhoLinhaWin32, HoraLocalComMilissegundosFusoEProcesso) {
    const auto texto = cabecalho_linha(std::chrono::system_clock::now());
    std::smatch partes;
    ASSERT_TRUE(std::regex_match(
        texto, partes, std::regex(R"re(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} \[(\d+)\])re")))
        << texto;
    EXPECT_EQ(partes[1], std::to_string(::GetCurrentProcessId()));
}

}  // namespace
}  // namespace zozoza::plataforma
