// The update manifest reader: what a release publishes, and each way a manifest can be unusable.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "nucleo/atualizacao/manifesto.hpp"

namespace zozoza {
namespace {

// Feeds manifest texts to ler_manifesto together with a list of platform keys, and checks either
// the fields of the chosen entry or the error text. The keys are passed in, so both platforms'
// selection is tested on whichever system runs the tests; chaves_plataforma, which gives the
// build's own list, is checked separately. The order of a key list is its order of preference.
constexpr std::array<std::string_view, 1> LINUX{"linux-x86_64"};
constexpr std::array<std::string_view, 2> WINDOWS{"windows-x86_64-nsis", "windows-x86_64"};

TEST(Manifesto, LeOQueUmaVersaoPublica) {
    auto m =
        ler_manifesto(R"({"version":"0.2.0-rc.1+b5","notes":"Correções","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://u.example/zozoza-pdv_0.2.0.run","signature":"U0lH"},
                     "windows-x86_64":{"url":"https://u.example/w.exe","signature":"Vw=="}}})",
                      LINUX);
    ASSERT_TRUE(m.ok()) << m.erro();
    // The version is held parsed and printed back for the comparison, so the pre-release and build
    // parts must both survive.
    EXPECT_EQ(imprimir_versao(m->versao), "0.2.0-rc.1+b5");
    EXPECT_EQ(m->notas, "Correções");
    EXPECT_EQ(m->data_publicacao, "2026-12-01T10:00:00Z");
    EXPECT_EQ(m->plataforma, "linux-x86_64");
    EXPECT_EQ(m->url, "https://u.example/zozoza-pdv_0.2.0.run");
    EXPECT_EQ(m->assinatura, "U0lH");

    // notes as null counts as absent, just like the missing pub_date, and unknown members are
    // ignored at both levels.
    auto minimo = ler_manifesto(R"({"version":"1.0.0","notes":null,"platforms":{"linux-x86_64":
        {"url":"https://u/i","signature":"s","extra":1}},"outro":true})",
                                LINUX);
    ASSERT_TRUE(minimo.ok()) << minimo.erro();
    EXPECT_FALSE(minimo->notas);
    EXPECT_FALSE(minimo->data_publicacao);
}

TEST(Manifesto, ChavesDePlataformaNaOrdemDePreferencia) {
    const char* ambos =
        R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://u/msi","signature":"a"},
        "windows-x86_64-nsis":{"url":"https://u/nsis","signature":"b"}}})";
    // The manifest lists the plain key first, yet the nsis entry wins: the key list decides, not
    // the order in the JSON.
    EXPECT_EQ(ler_manifesto(ambos, WINDOWS)->url, "https://u/nsis");
    const char* so_msi =
        R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://u/msi","signature":"a"}}})";
    // With the preferred key missing, the next one is used, and plataforma tells which key
    // matched.
    EXPECT_EQ(ler_manifesto(so_msi, WINDOWS)->plataforma, "windows-x86_64");
    const auto chaves = chaves_plataforma();
    const std::vector<std::string_view> desta(chaves.begin(), chaves.end());
#ifdef _WIN32
    EXPECT_EQ(desta, std::vector<std::string_view>(WINDOWS.begin(), WINDOWS.end()));
#else
    EXPECT_EQ(desta, std::vector<std::string_view>{"linux-x86_64"});
#endif
}

TEST(Manifesto, RecusaComTextoQueDizOQueFalta) {
    struct Caso {
        const char* corpo;
        const char* trecho;
    };
    // trecho is a fragment of the expected message, enough to tell the causes apart. A version of
    // another type is reported like a missing one, while a text that is no semantic version is
    // quoted back.
    const Caso casos[] = {
        {"", "not valid JSON"},
        {"{", "not valid JSON"},
        {"<html>erro</html>", "not valid JSON"},
        {"[]", "not a JSON object"},
        {R"({"platforms":{}})", R"(no "version" text)"},
        {R"({"version":2,"platforms":{}})", R"(no "version" text)"},
        {R"({"version":"v1.0.0","platforms":{}})", R"(the version "v1.0.0" is not a semantic version)"},
        {R"({"version":"1.0.0\u0000\n<script>","platforms":{}})", R"("1.0.0\u0000\n<script>" is not)"},
        {R"({"version":"1.0.0","notes":3,"platforms":{}})", R"("notes" is not a text)"},
        {R"({"version":"1.0.0","pub_date":{},"platforms":{}})", R"("pub_date" is not a text)"},
        {R"({"version":"1.0.0"})", R"(no "platforms" object)"},
        {R"({"version":"1.0.0","platforms":[]})", R"(no "platforms" object)"},
        {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://u","signature":"s"}}})",
         "no entry for the platform linux-x86_64"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://u"}})",
         "the entry linux-x86_64 is not an object"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})", R"(no "url" text)"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://u","signature":null}}})",
         R"(no "signature" text)"},
    };
    for (const auto& c : casos) {
        auto m = ler_manifesto(c.corpo, LINUX);
        ASSERT_FALSE(m.ok()) << c.corpo;
        EXPECT_TRUE(m.erro().starts_with("the update manifest cannot be read: ")) << m.erro();
        EXPECT_NE(m.erro().find(c.trecho), std::string::npos) << c.corpo << " -> " << m.erro();
        EXPECT_EQ(m.erro().find('\n'), std::string::npos) << "one line: " << m.erro();
    }
}

}  // namespace
}  // namespace zozoza
