// Mail and phone links from the page: which go to the desktop, and how many.
#include <gtest/gtest.h>

#include "falsos.hpp"
#include "main/enderecos_externos.hpp"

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
        {"tel:+5511999999999", true},
        {"mailto:a@b.c?attach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x&ATTACHMENT=file:///home", false},
        {"mailto:a@b.c?%61ttach=/etc/passwd", false},  // an encoded name is no usual header either
        {"smb://192.0.2.1/compartilhado", false},
        {"ssh://host", false},
        {"mailto", false},
        {"", false},
    };
    for (const auto& [url, aceito] : casos) EXPECT_EQ(endereco_externo_aceito(url), aceito) << url;
}

class AbrirExterno : public ::testing::Test {
protected:
    void SetUp() override {
        contexto.emplace(Contexto{shell, autostart, Configuracao{}, std::nullopt});
        contexto->abrir_endereco = [this](const std::string& e) -> Status {
            abertos.push_back(e);
            return sucesso();
        };
        aberturas.agora = [this] { return agora; };
    }
    void abrir(const std::string& url, bool gesto = true) {
        abrir_endereco_externo(*contexto, aberturas, url, gesto);
    }

    ShellFalso shell;
    AutostartFalso autostart;
    std::optional<Contexto> contexto;
    AberturasExternas aberturas;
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

}  // namespace
}  // namespace zozoza
