// Minisign signatures: reading their files and verifying a file with libsodium against the update key.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/resultado.hpp"
#include "nucleo/terminal/chave_publica.hpp"

namespace zozoza {

struct AssinaturaMinisign {
    bool prehash = true;  // algorithm "ED": the file's BLAKE2b-512 hash was signed; "Ed": the file itself
    IdChave id{};
    std::array<unsigned char, 64> assinatura{};
    std::string comentario_confiavel;  // the text after "trusted comment: "
    std::array<unsigned char, 64> global{};
};

// `base64` is a whole Minisign signature file (four lines), Base64-encoded as one string.
Resultado<AssinaturaMinisign> ler_assinatura(std::string_view base64);

// The key id, the file's signature and the global signature over signature and trusted comment.
Status verificar_assinatura(const ChavePublica& chave, const AssinaturaMinisign& assinatura,
                            std::string_view conteudo);

// A file verified as it arrives, so it never has to be held whole: for the prehashed algorithm "ED"
// only (the legacy "Ed" signs the file itself, which cannot be checked without all of it at once).
class VerificacaoEmFluxo {
public:
    // Checks the key id and the global signature over the trusted comment at once, so a signature that
    // cannot hold is refused before any of the file is fetched.
    static Resultado<VerificacaoEmFluxo> iniciar(const ChavePublica& chave,
                                                 const AssinaturaMinisign& assinatura);
    VerificacaoEmFluxo(VerificacaoEmFluxo&&) noexcept;
    VerificacaoEmFluxo& operator=(VerificacaoEmFluxo&&) noexcept;
    ~VerificacaoEmFluxo();

    // The next bytes of the file, in order.
    void acrescentar(std::string_view bloco);
    // Whether the bytes given so far are the whole signed file. Ends this verification either way.
    Status concluir();

private:
    struct Estado;
    explicit VerificacaoEmFluxo(std::unique_ptr<Estado> estado);
    std::unique_ptr<Estado> estado_;
};

// What a release file's trusted comment says: `zozoza-pdv <version> <platform key>`, one space between,
// so a signature binds the file to the one release and platform it was made for.
struct ComentarioRelease {
    std::string versao;      // exactly as the manifest writes it
    std::string plataforma;  // a key of the manifest's `platforms`, or `linux-x86_64-deb`
};

inline constexpr std::string_view PRODUTO_COMENTARIO = "zozoza-pdv";

// The comment text for this release and platform.
std::string montar_comentario_release(std::string_view versao, std::string_view plataforma);

// Reads the fixed form; anything else (other words, extra or missing spaces, a version that is not a
// semantic version in its one printed form, a platform that is not a key) is refused with a text that
// says what is wrong.
Resultado<ComentarioRelease> ler_comentario_release(std::string_view comentario);

// The signature's trusted comment names exactly `versao` and `plataforma`. Only meaningful once the
// global signature has been checked (`verificar_assinatura` or `VerificacaoEmFluxo::iniciar`).
Status conferir_comentario_release(const AssinaturaMinisign& assinatura, std::string_view versao,
                                   std::string_view plataforma);

}  // namespace zozoza
