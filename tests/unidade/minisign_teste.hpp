// Keys and signatures made by Debian's minisign tool inside the tests, and the Base64 the settings use.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

// A folder of key pairs by name. Paths are the test's own temporary ones, so quoting them is enough.
class Minisign {
public:
    Minisign() {
        std::string modelo = (std::filesystem::temp_directory_path() / "minisign-XXXXXX").string();
        pasta_ = ::mkdtemp(modelo.data());
    }
    ~Minisign() { std::filesystem::remove_all(pasta_); }

    // Makes the pair `nome` without a password; the public-key file, Base64-encoded whole.
    std::string gerar(const std::string& nome) {
        rodar("minisign -G -W -p '" + caminho(nome + ".pub") + "' -s '" + caminho(nome + ".key") + "'");
        return base64(ler_arquivo(caminho(nome + ".pub")));
    }

    // The signature file of `conteudo` by `nome`, Base64-encoded whole; prehashed unless `legado`.
    std::string assinar(const std::string& nome, std::string_view conteudo, bool legado = false,
                        const std::string& comentario = "timestamp:1 file:instalador") {
        const auto arquivo = caminho("arquivo");
        gravar_arquivo(arquivo, conteudo);
        rodar("minisign -S " + std::string(legado ? "-l " : "") + "-s '" + caminho(nome + ".key") + "' -m '" +
              arquivo + "' -x '" + arquivo + ".minisig' -t '" + comentario + "'");
        return base64(ler_arquivo(arquivo + ".minisig"));
    }

    // The public-key file of `nome` as minisign wrote it.
    std::string publica(const std::string& nome) const { return ler_arquivo(caminho(nome + ".pub")); }

    // The signature file itself, as minisign wrote it last.
    std::string ultima_assinatura() { return ler_arquivo(caminho("arquivo.minisig")); }

    const std::filesystem::path& pasta() const { return pasta_; }

private:
    std::string caminho(const std::string& nome) const { return (pasta_ / nome).string(); }
    static void rodar(const std::string& comando) {
        ASSERT_EQ(std::system((comando + " </dev/null >/dev/null 2>&1").c_str()), 0) << comando;
    }
    std::filesystem::path pasta_;
};

}  // namespace zozoza::teste
