// The log's queue, writer and standard-error mirror against a file that keeps its lines in memory.
#include "nucleo/diario/diario.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zozoza {
namespace {

// What the writer wrote, across every file it opened; a gate can hold the writer inside a write.
struct Gravacoes {
    // Guards every field below. The Diario's writer changes them while a test runs, so a test
    // touches them without the lock only before the Diario exists or once the queue has been
    // drained.
    std::mutex trava;
    // One condition serves both directions: the writer announces that it is inside a write, and
    // the test announces that the gate is open.
    std::condition_variable mudou;
    std::vector<std::string> linhas;
    int aberturas = 0;
    int falhas_de_abertura = 0;  // the next opens that fail
    int falhas_de_escrita = 0;   // the next writes that fail
    bool segurar = false;        // writes wait while this is set
    bool dentro = false;         // a write is waiting at the gate

    void soltar() {
        std::lock_guard g(trava);
        segurar = false;
        mudou.notify_all();
    }
    // Needs segurar set beforehand. With the gate open, a write raises and clears dentro without
    // giving up the lock, so a waiter here would never see it true and could block for good.
    void esperar_dentro() {
        std::unique_lock g(trava);
        mudou.wait(g, [&] { return dentro; });
    }
};

// Keeps nothing of its own: lines go to the shared Gravacoes, so they survive when the log drops
// one file and opens another.
struct ArquivoNaMemoria : plataforma::ArquivoDiario {
    explicit ArquivoNaMemoria(Gravacoes& g) : g_(g) {}
    Status acrescentar(std::string_view linha) override {
        std::unique_lock guarda(g_.trava);
        g_.dentro = true;
        g_.mudou.notify_all();
        // The wait releases trava, which is what lets soltar() take it. The failure count is read
        // after the gate, so a write that was held can still fail.
        g_.mudou.wait(guarda, [&] { return !g_.segurar; });
        g_.dentro = false;
        if (g_.falhas_de_escrita > 0) {
            --g_.falhas_de_escrita;
            return erro("No space left on device (os error 28)");
        }
        g_.linhas.emplace_back(linha);
        return sucesso();
    }
    Gravacoes& g_;
};

// The opener captures g by reference, so each test declares its Gravacoes before the Diario. A
// refused open counts in aberturas too.
Diario::Abrir abrir_em(Gravacoes& g) {
    return [&g]() -> Resultado<std::unique_ptr<plataforma::ArquivoDiario>> {
        std::lock_guard guarda(g.trava);
        ++g.aberturas;
        if (g.falhas_de_abertura > 0) {
            --g.falhas_de_abertura;
            return erro("Permission denied (os error 13)");
        }
        // Converted to the base pointer here, so the result is built from exactly the type it
        // holds.
        return std::unique_ptr<plataforma::ArquivoDiario>(std::make_unique<ArquivoNaMemoria>(g));
    };
}

// Ignores the clock, so expected lines can be written out in full, each starting with "H ".
std::string cabecalho_fixo(std::chrono::system_clock::time_point) { return "H"; }

TEST(Diario, EspelhoPassaTudoAdianteEEntregaLinhasInteiras) {
    Gravacoes g;
    std::stringbuf original;
    {
        Diario diario(abrir_em(g), cabecalho_fixo);
        EspelhoErros espelho(&original, diario);
        std::ostream erros(&espelho);
        erros << "[updater] HTTP status " << 503 << "\n";
        // The flush falls in the middle of a line: the text so far may go on to the original
        // buffer, but the log must still get one line, "parte e resto".
        erros << "parte" << std::flush << " e resto\n"
              << "sem fim";
        // put() hands over a single character through sputc, not sputn, so a newline has to end
        // the line on that path as well.
        erros.put('\n');
        erros << "\n"
              << "x";  // an empty line is a line; "x" never ends, so it is not logged
        diario.esvaziar();
    }
    EXPECT_EQ(original.str(), "[updater] HTTP status 503\nparte e resto\nsem fim\n\nx");
    EXPECT_EQ(g.linhas, (std::vector<std::string>{"H [updater] HTTP status 503\n", "H parte e resto\n",
                                                  "H sem fim\n", "H \n"}));
}

TEST(Diario, LinhasDeVariasThreadsNaoSeMisturam) {
    Gravacoes g;
    std::stringbuf original;
    constexpr int THREADS = 8, LINHAS = 100;
    {
        Diario diario(abrir_em(g), cabecalho_fixo);
        EspelhoErros espelho(&original, diario);
        std::mutex saida;  // the standard streams are locked by stdio; this plain buffer is not
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < LINHAS; ++i) {
                    // Each line in three pieces, so a line put together across threads would show.
                    for (const std::string& parte :
                         {"thread " + std::to_string(t), std::string(" linha "), std::to_string(i) + "\n"}) {
                        // The lock covers one piece, not the whole line, so pieces of different
                        // threads do interleave in the mirror. Whole lines come out only if
                        // unfinished text is kept apart for each thread.
                        std::lock_guard guarda(saida);
                        espelho.sputn(parte.data(), static_cast<std::streamsize>(parte.size()));
                    }
                }
            });
        for (auto& t : threads) t.join();
        diario.esvaziar();
    }
    // 8 threads of 100 lines make 800. A dropped line would lower the count, and a notice about
    // dropped ones would fail the parse below.
    ASSERT_EQ(g.linhas.size(), static_cast<std::size_t>(THREADS * LINHAS));
    // The next number expected from each thread; the order between threads is left free.
    std::vector<int> proxima(THREADS, 0);
    for (const auto& linha : g.linhas) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(linha.c_str(), "H thread %d linha %d\n", &t, &i), 2) << linha;
        // sscanf is loose about white space and does not report a mismatch after the last number,
        // so the line is rebuilt and compared exactly.
        ASSERT_EQ(linha, "H thread " + std::to_string(t) + " linha " + std::to_string(i) + "\n");
        EXPECT_EQ(i, proxima[t]++) << "each thread's lines stay in order";
    }
}

// The writer is held inside a write (a disk that hangs): callers still return at once, and what does
// not fit in the queue is counted and said in one line.
TEST(Diario, FilaCheiaNaoEsperaEContaOQueFicouDeFora) {
    Gravacoes g;
    g.segurar = true;
    Diario diario(abrir_em(g), cabecalho_fixo);
    diario.registrar("primeira");
    // Makes the count exact: "primeira" has left the queue and is held in the write, so the queue
    // is empty and exactly the last 5 lines of the loop find no room.
    g.esperar_dentro();
    for (std::size_t i = 0; i < LINHAS_NA_FILA + 5; ++i) diario.registrar("l" + std::to_string(i));
    g.soltar();
    diario.esvaziar();
    // The lines that fitted, plus "primeira" and the notice.
    ASSERT_EQ(g.linhas.size(), LINHAS_NA_FILA + 2);
    EXPECT_EQ(g.linhas[0], "H primeira\n");
    // The notice comes ahead of the queued lines, although the lines it counts arrived after them.
    EXPECT_EQ(g.linhas[1],
              "H (5 lines of standard error were left out of this log: they came faster than it "
              "could be written)\n");
    EXPECT_EQ(g.linhas[2], "H l0\n");
    // A full queue refuses the newcomers and keeps what it already holds, so the last line written
    // is the last one that fitted.
    EXPECT_EQ(g.linhas.back(), "H l" + std::to_string(LINHAS_NA_FILA - 1) + "\n");
}

TEST(Diario, FilaTambemTemLimiteDeBytes) {
    Gravacoes g;
    g.segurar = true;
    Diario diario(abrir_em(g), cabecalho_fixo);
    diario.registrar("primeira");
    g.esperar_dentro();
    const std::string longa(LINHA_MAXIMA, 'a');
    // This has to be smaller than LINHAS_NA_FILA, or the limit on lines would be met before the
    // one on bytes.
    const std::size_t cabem = BYTES_NA_FILA / LINHA_MAXIMA;
    for (std::size_t i = 0; i < cabem + 3; ++i) diario.registrar(longa);
    g.soltar();
    diario.esvaziar();
    ASSERT_EQ(g.linhas.size(), cabem + 2);
    EXPECT_NE(g.linhas[1].find("(3 lines of standard error were left out"), std::string::npos) << g.linhas[1];
}

// Three opens: the first is refused and loses "pasta recusada"; the second takes "pasta de volta"
// and then fails on "disco cheio"; the third takes the last line. Draining after each line ties
// each failure to a known one.
TEST(Diario, FalhaDeAberturaOuDeEscritaPerdeSoAquelaLinha) {
    Gravacoes g;
    g.falhas_de_abertura = 1;
    Diario diario(abrir_em(g), cabecalho_fixo);
    diario.registrar("pasta recusada");
    diario.esvaziar();
    diario.registrar("pasta de volta");
    diario.esvaziar();
    {
        // The writer is already running here, so this change needs the lock, unlike the one made
        // before the Diario was built.
        std::lock_guard guarda(g.trava);
        g.falhas_de_escrita = 1;
    }
    diario.registrar("disco cheio");
    diario.esvaziar();
    diario.registrar("disco com espaço");
    diario.esvaziar();
    EXPECT_EQ(g.linhas, (std::vector<std::string>{"H pasta de volta\n", "H disco com espaço\n"}));
    EXPECT_EQ(g.aberturas, 3) << "a failed write reopens the file for the next line";
}

TEST(Diario, LinhaLongaEhCortadaSemPartirUmCaractere) {
    Gravacoes g;
    std::stringbuf original;
    // "é" takes two bytes in UTF-8 and starts at the last byte allowed, so a cut at exactly
    // LINHA_MAXIMA would split it. The cut has to step back one byte.
    const std::string longa = std::string(LINHA_MAXIMA - 1, 'a') + "é" + std::string(10000, 'b');
    {
        Diario diario(abrir_em(g), cabecalho_fixo);
        EspelhoErros espelho(&original, diario);
        std::ostream(&espelho) << longa << "\n" << std::string(LINHA_MAXIMA, 'c') << "\n";
        diario.esvaziar();
    }
    EXPECT_EQ(original.str().size(), longa.size() + 1 + LINHA_MAXIMA + 1) << "standard error is never cut";
    ASSERT_EQ(g.linhas.size(), 2u);
    // The mark is added on top of the limit, and the 10000 bytes after the cut do not turn into
    // further lines.
    EXPECT_EQ(g.linhas[0], "H " + std::string(LINHA_MAXIMA - 1, 'a') + " [cut]\n");
    EXPECT_EQ(g.linhas[1], "H " + std::string(LINHA_MAXIMA, 'c') + "\n")
        << "exactly the longest line is whole";
}

TEST(Diario, EspelhamentoDeCerrEClogVoltaAoFim) {
    Gravacoes g;
    auto* antes_cerr = std::cerr.rdbuf();
    auto* antes_clog = std::clog.rdbuf();
    {
        Diario diario(abrir_em(g), cabecalho_fixo);
        {
            // Lives in an inner scope so that the streams get their own buffers back while the
            // Diario still exists; "depois" is then written past the log.
            EspelhamentoErros espelho(diario);
            std::cerr << "pela cerr" << std::endl;
            std::clog << "pela clog" << std::endl;
        }
        std::cerr << "depois\n";
        diario.esvaziar();
    }
    EXPECT_EQ(std::cerr.rdbuf(), antes_cerr);
    EXPECT_EQ(std::clog.rdbuf(), antes_clog);
    EXPECT_EQ(g.linhas, (std::vector<std::string>{"H pela cerr\n", "H pela clog\n"}));
}

// There is no esvaziar() here: the destructor alone has to write out what is still queued before
// it returns.
TEST(Diario, OQueFicouNaFilaEhEscritoAoFim) {
    Gravacoes g;
    {
        Diario diario(abrir_em(g), cabecalho_fixo);
        for (int i = 0; i < 50; ++i) diario.registrar("fim " + std::to_string(i));
    }
    EXPECT_EQ(g.linhas.size(), 50u);
}

}  // namespace
}  // namespace zozoza

namespace zozoza {
namespace {

TEST(EscaparControles, SoOQueUmTerminalOuUmLeitorDeDiarioObedeceria) {
    struct Caso {
        std::string entrada, saida;
    };
    const Caso casos[] = {
        {"ftp://x\r2026-12-21 [updater] updated to 6.6.6", "ftp://x\\x0D2026-12-21 [updater] updated to 6.6.6"},
        {"a\nb", "a\\x0Ab"},
        {"cor \x1b[31mvermelha\x1b[0m", "cor \\x1B[31mvermelha\\x1B[0m"},
        {std::string("nul\0fim", 7), "nul\\x00fim"},
        {"tab\tdel\x7f", "tab\\x09del\\x7F"},
        {"nel\xc2\x85 csi\xc2\x9b", "nel\\u0085 csi\\u009B"},
        {"linha\xe2\x80\xa8paragrafo\xe2\x80\xa9", "linha\\u2028paragrafo\\u2029"},
        {"João, ação, €, 😀, \xc2\xa0", "João, ação, €, 😀, \xc2\xa0"},  // printable text unchanged
        {"solto \x9b e \xff", "solto \\x9B e \\xFF"},                     // bytes that are not UTF-8
        {"longo \xc0\x8d e \xed\xa0\x80", "longo \\xC0\\x8D e \\xED\\xA0\\x80"},  // overlong, surrogate
        {"cortado \xe2\x80", "cortado \\xE2\\x80"},
        {"C:\\caminho\\x41", "C:\\caminho\\x41"},
    };
    for (const auto& c : casos) EXPECT_EQ(escapar_controles(c.entrada), c.saida) << c.entrada;
    // With true as second argument the newline is kept, while the carriage return beside it is
    // still escaped.
    EXPECT_EQ(escapar_controles("a\nb\r\n", true), "a\nb\\x0D\n");
}

TEST(EscaparControles, FimCompletoGuardaSoUmCaractereInacabado) {
    // The result is how many bytes can be handled now. "a\xe2\x80" gives 1, as a third byte may
    // still come; "a\x80" gives 2, as a stray continuation byte can never be completed. The last
    // literal is split because A would otherwise be read as a hex digit.
    const std::pair<std::string, std::size_t> casos[] = {
        {"abc", 3}, {"a\xc2", 1}, {"a\xe2\x80", 1}, {"a\xf0\x9f\x98", 1}, {"a\xe2\x80\xa8", 4},
        {"a\x80", 2}, {"a\xff", 2}, {"", 0}, {"\xe2" "A", 2},
    };
    for (const auto& [texto, fim] : casos) EXPECT_EQ(fim_completo(texto), fim) << texto;
}

// A hostile host's text reaches standard error and the log through the mirror: neither shows a second
// line, a carriage return or an escape sequence, even when a character's bytes come in two writes.
TEST(Diario, EspelhoEscapaOErroPadraoEODiario) {
    Gravacoes g;
    std::stringbuf original;
    {
        Diario diario(abrir_em(g), cabecalho_fixo);
        EspelhoErros espelho(&original, diario);
        std::ostream erros(&espelho);
        erros << "[updater] the manifest's url ftp://x\r2026 [updater] zozoza-pdv was updated\x1b[2K\n";
        erros << "partido \xe2\x80" << std::flush << "\xa8 e \xc2" << std::flush;
        erros.put('\x85');
        erros << " fim\n";
        diario.registrar("direto\r\x1b]0;titulo\x07");  // a library's line, given to the log directly
        diario.esvaziar();
    }
    EXPECT_EQ(original.str(),
              "[updater] the manifest's url ftp://x\\x0D2026 [updater] zozoza-pdv was updated\\x1B[2K\n"
              "partido \\u2028 e \\u0085 fim\n");
    // The direct line did not pass through the mirror, so this also shows that registrar() leads
    // to escaped text by itself.
    EXPECT_EQ(g.linhas,
              (std::vector<std::string>{
                  "H [updater] the manifest's url ftp://x\\x0D2026 [updater] zozoza-pdv was updated\\x1B[2K\n",
                  "H partido \\u2028 e \\u0085 fim\n", "H direto\\x0D\\x1B]0;titulo\\x07\n"}));
}

}  // namespace
}  // namespace zozoza
