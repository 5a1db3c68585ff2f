// Counted log lines: one line a minute per kind, the repeats told with the next one or at exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/avisos.hpp"

namespace zozoza {
namespace {

using namespace std::chrono_literals;

struct Cenario {
    std::chrono::steady_clock::time_point agora{};
    std::vector<std::string> linhas;
    Avisos avisos{[this] { return agora; }, [this](std::string_view l) { linhas.emplace_back(l); }};
};

TEST(Avisos, RepeticoesContadasUmaLinhaPorMinutoPorTipo) {
    Cenario c;
    EXPECT_TRUE(c.avisos.avisar("carga", "https://pdv/ failed: a"));
    c.agora += 10s;
    EXPECT_FALSE(c.avisos.avisar("carga", "https://pdv/ failed: b"));
    c.avisos.avisar("serial", "/dev/ttyUSB0: Permission denied (os error 13)");  // another kind: at once
    c.agora += 49s;
    c.avisos.avisar("carga", "https://pdv/ failed: c");
    ASSERT_EQ(c.linhas.size(), 2u);
    c.agora += 1s;  // a minute after the first line of its kind
    c.avisos.avisar("carga", "https://pdv/ failed: d");
    ASSERT_EQ(c.linhas.size(), 3u);
    EXPECT_EQ(c.linhas[0], "[carga] https://pdv/ failed: a");
    EXPECT_EQ(c.linhas[1], "[serial] /dev/ttyUSB0: Permission denied (os error 13)");
    EXPECT_EQ(c.linhas[2],
              "[carga] https://pdv/ failed: d (2 more lines of this kind in the minute before, not written)");
    // The count starts again with the line that told it.
    c.agora += 60s;
    c.avisos.avisar("carga", "https://pdv/ failed: e");
    EXPECT_EQ(c.linhas.back(), "[carga] https://pdv/ failed: e");
}

TEST(Avisos, ResumirContaOQueNaoFoiDitoEUmaVezSo) {
    Cenario c;
    c.avisos.avisar("serial", "x");
    c.avisos.avisar("serial", "y");
    c.avisos.avisar("serial", "z");
    c.avisos.avisar("bandeja", "sem host");
    c.avisos.resumir();
    ASSERT_EQ(c.linhas.size(), 3u);
    EXPECT_EQ(c.linhas[2], "[serial] 2 more like this since the last line, the last: z");
    c.avisos.resumir();
    EXPECT_EQ(c.linhas.size(), 3u);
}

}  // namespace
}  // namespace zozoza
