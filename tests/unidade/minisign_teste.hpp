// Keys and signatures made by Debian's minisign tool inside the tests, and the Base64 the settings use.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "apoio_portavel.hpp"
#include "minisign_processo.hpp"

namespace zozoza::teste {

inline std::string base64(std::string_view dados) {
    static const char* tabela = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string t;
    std::size_t i = 0;
    for (; i + 2 < dados.size(); i += 3) {
        unsigned n =
            (unsigned char)dados[i] << 16 | (unsigned char)dados[i + 1] << 8 | (unsigned char)dados[i + 2];
        for (int s = 18; s >= 0; s -= 6) t += tabela[(n >> s) & 63];
    }
    if (i < dados.size()) {
        unsigned n = (unsigned char)dados[i] << 16;
        if (i + 1 < dados.size()) n |= (unsigned char)dados[i + 1] << 8;
        t += tabela[(n >> 18) & 63];
        t += tabela[(n >> 12) & 63];
        t += i + 1 < dados.size() ? tabela[(n >> 6) & 63] : '=';
        t += '=';
    }
    return t;
}

inline std::string ler_arquivo(const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), {}};
}

inline void gravar_arquivo(const std::filesystem::path& caminho, std::string_view conteudo) {
    std::ofstream(caminho, std::ios::binary)
        .write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
}

// A folder of key pairs by name.
class Minisign {
public:
    Minisign() : pasta_(criar_pasta_temporaria("minisign")) {}
    ~Minisign() { std::filesystem::remove_all(pasta_); }

    // Makes the pair `nome` without a password; the public-key file, Base64-encoded whole.
    std::string gerar(const std::string& nome) {
        rodar({"-G", "-W", "-p", nome + ".pub", "-s", nome + ".key"});
        return base64(ler_arquivo(caminho(nome + ".pub")));
    }

    // The signature file of `conteudo` by `nome`, Base64-encoded whole; prehashed unless `legado`.
    std::string assinar(const std::string& nome, std::string_view conteudo, bool legado = false,
                        const std::string& comentario = "timestamp:1 file:instalador") {
        gravar_arquivo(caminho("arquivo"), conteudo);
        std::vector<std::string> argumentos{
            "-S", "-s", nome + ".key", "-m", "arquivo", "-x", "arquivo.minisig", "-t", comentario};
        if (legado) argumentos.push_back("-l");
        rodar(argumentos);
        return base64(ler_arquivo(caminho("arquivo.minisig")));
    }

    // The public-key file of `nome` as minisign wrote it.
    std::string publica(const std::string& nome) const { return ler_arquivo(caminho(nome + ".pub")); }

    // The signature file itself, as minisign wrote it last.
    std::string ultima_assinatura() { return ler_arquivo(caminho("arquivo.minisig")); }

    const std::filesystem::path& pasta() const { return pasta_; }

private:
    std::string caminho(const std::string& nome) const { return (pasta_ / nome).string(); }
    // File names relative to the folder, where minisign runs. GoogleTest turns a failure in a suite's
    // set-up into skipped tests, which pass for success, so there the test program stops instead.
    void rodar(const std::vector<std::string>& argumentos) const {
        const int estado = rodar_minisign(pasta_, argumentos);
        if (estado == 0) return;
        std::string comando = "minisign";
        for (const auto& a : argumentos) comando += " " + a;
        if (!::testing::UnitTest::GetInstance()->current_test_info()) {
            std::cerr << comando << " ended with " << estado << "\n";
            std::exit(1);
        }
        FAIL() << comando << " ended with " << estado;
    }
    std::filesystem::path pasta_;
};

}  // namespace zozoza::teste
