// Mail and phone links from the page: which go to the desktop, and how many.
#include <gtest/gtest.h>

#include "falsos.hpp"
#include "nucleo/ponte/enderecos_externos.hpp"

namespace zozoza {
namespace {

using namespace teste;
using namespace std::chrono_literals;

TEST(EnderecoExterno, SoCorreioETelefoneSemAnexo) {
    const std::pair<const char*, bool> casos[] = {
        {"mailto:suporte@zozoza.com.br?subject=Zozoza%20PDV", true},
        {"MAILTO:a@b.c", true},
        {"mailto:a@b.c?Subject=x&body=y&cc=d@e.f&bcc=g@h.i&to=j@k.l&in-reply-to=%3Cm%3E", true},
        {"mailto:?to=a@b.c", true},
        {"mailto:a@b.c?subject=x#frag", true},
        {"mailto:a@b.c?subject=x&body=y%0D%0Acc:z@w", false},
        {"tel:+5511999999999", true},
        {"mailto:a@b.c?attach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x&ATTACHMENT=file:///home", false},
        {"mailto:a@b.c?%61ttach=/etc/passwd", false},  // an encoded name is no usual header either
        {"tel:+5511999999999;ext=1", false},
        {"smb://192.0.2.1/compartilhado", false},
        {"ssh://host", false},
        {"mailto", false},
        {"", false},
    };
    for (const auto& [url, aceito] : casos) EXPECT_EQ(endereco_externo_aceito(url), aceito) << url;
}

// Each address is rebuilt from the parts a mail or phone program needs; whatever could smuggle a header or
// a file past the filter is refused or dropped.
TEST(EnderecoExterno, ReconstruidoSoDasPartesConhecidas) {
    const std::pair<const char*, std::optional<std::string>> casos[] = {
        {"mailto:suporte@zozoza.com.br?subject=Zozoza%20PDV", "mailto:suporte@zozoza.com.br?subject=Zozoza%20PDV"},
        {"mailto:a@b.c?body=linha&Subject=x&cc=d@e.f,g@h.i&bcc=j@k.l", "mailto:a@b.c?subject=x&body=linha&cc=d@e.f,g@h.i"},
        {"mailto:?to=a@b.c", "mailto:a@b.c"},
        {"mailto:x@y?body=a#&attach=/etc/passwd", "mailto:x@y?body=a"},
        {"mailto:x@y?subject=x?attach=/etc/passwd", "mailto:x@y?subject=x%3Fattach%3D%2Fetc%2Fpasswd"},
        {"mailto:x@y?body=a;attach=/etc/passwd", "mailto:x@y?body=a%3Battach%3D%2Fetc%2Fpasswd"},
        {"mailto:x@y&attach=/etc/passwd", std::nullopt},
        {"mailto:x@y?subject=a%0D%0AAttach:%20/etc/passwd", std::nullopt},
        {"mailto:x@y?body=a%0Ab", std::nullopt},
        {"mailto:x@y%0D%0Abcc:z@w", std::nullopt},
        {"mailto:x@y?cc=z@w%3Fattach=/x", std::nullopt},
        {"mailto:x@y?subject=%zz", std::nullopt},
        {"mailto:x@y?subject=%4", std::nullopt},
        {"mailto:", std::nullopt},
        {"tel:+55 11 99999-9999", "tel:+551199999-9999"},
        {"tel:+55(11)9.9", "tel:+55(11)9.9"},
        {"tel:+5511;phone-context=x", std::nullopt},
        {"tel:123?x=y", std::nullopt},
        {"tel:%0D%0A", std::nullopt},
        {"tel:", std::nullopt},
        {"sms:123", std::nullopt},
    };
    for (const auto& [url, esperado] : casos) EXPECT_EQ(reconstruir_endereco_externo(url), esperado) << url;
}

class AbrirExterno : public ::testing::Test {
protected:
    void SetUp() override {
        contexto.emplace(Contexto{shell, autostart, config, std::nullopt});
        contexto->abrir_endereco = [this](const std::string& e) -> Status {
            abertos.push_back(e);
            return sucesso();
        };
        contexto->aberturas_externas->agora = [this] { return agora; };
    }
    void abrir(const std::string& url, bool gesto = true, const std::string& origem = PDV) {
        abrir_endereco_externo(*contexto, url, gesto, origem);
    }
    static inline const std::string PDV = "https://pdv.zozoza.test";

    ShellFalso shell;
    AutostartFalso autostart;
    Configuracao config;
    std::optional<Contexto> contexto;
    std::chrono::steady_clock::time_point agora{};
    std::vector<std::string> abertos;
};

TEST_F(AbrirExterno, SoComGestoEPoucosPorMinuto) {
    abrir("mailto:a@b.c", false);  // a script or a frame on its own
    abrir("smb://192.0.2.1/x");
    abrir("mailto:a@b.c?attach=/etc/passwd");
    EXPECT_TRUE(abertos.empty());
    for (int i = 0; i < 5; ++i) {
        abrir("tel:" + std::to_string(i));
        agora += 10s;
    }
    EXPECT_EQ(abertos, (std::vector<std::string>{"tel:0", "tel:1", "tel:2"}));
    agora = std::chrono::steady_clock::time_point{} + 60s;  // the first leaves its minute
    abrir("mailto:a@b.c");
    abrir("mailto:d@e.f");
    EXPECT_EQ(abertos.back(), "mailto:a@b.c");
    EXPECT_EQ(abertos.size(), 4u);
}

// An ad's clicks use the ad's count; the PDV web's, the frames no gesture report named ("") and the opaque
// ones ("null") keep their own.
TEST_F(AbrirExterno, CadaOrigemComSuaConta) {
    const std::string anuncio = "https://anuncio.example";
    for (int i = 0; i < 4; ++i) abrir("tel:" + std::to_string(i), true, anuncio);
    EXPECT_EQ(abertos.size(), MAXIMO_ABERTURAS);
    const struct {
        std::string origem;
        std::size_t abertas;  // of four tries within the minute
    } casos[] = {{PDV, MAXIMO_ABERTURAS}, {"", MAXIMO_ABERTURAS}, {"null", MAXIMO_ABERTURAS}, {anuncio, 0}};
    for (const auto& caso : casos) {
        const auto antes = abertos.size();
        for (int i = 0; i < 4; ++i) abrir("mailto:a@b.c", true, caso.origem);
        EXPECT_EQ(abertos.size() - antes, caso.abertas) << '"' << caso.origem << '"';
    }
}

}  // namespace
}  // namespace zozoza
