// Many threads open, write, read and close a few ports at once while the devices hang up underneath and
// some devices take nothing, so that writes stall on a full buffer until a close, a hang-up or the end
// stops them; run under ThreadSanitizer by the `tsan` preset. Ends with every thread and descriptor
// given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "apoio_portavel.hpp"
#include "plataforma/porta_serial.hpp"
#include "serial/registro.hpp"

namespace zozoza::serial {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t contar(const char* pasta) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(pasta), fs::directory_iterator{}));
}

// Names in a folder of symbolic links, each to the slave of a pseudo-terminal whose master the test
// holds; hanging one up closes its master and points the name at a fresh pair. The last `surdos` never
// read what is written to them.
class Bancada {
public:
    Bancada(int quantos, int surdos) : surdos_(static_cast<std::size_t>(surdos)) {
        for (int i = 0; i < quantos; ++i) {
            nomes_.push_back((pasta_ / ("porta" + std::to_string(i))).string());
            mestres_.push_back(-1);
            trocar(static_cast<std::size_t>(i));
        }
    }
    ~Bancada() {
        for (int m : mestres_) ::close(m);
    }
    const std::vector<std::string>& nomes() const { return nomes_; }

    void trocar(std::size_t i) {
        int mestre = -1, escravo = -1;
        char caminho[128];
        ASSERT_EQ(::openpty(&mestre, &escravo, caminho, nullptr, nullptr), 0);
        ::close(escravo);
        ::fcntl(mestre, F_SETFL, O_NONBLOCK);
        auto temporario = nomes_[i] + ".novo";
        fs::remove(temporario);
        fs::create_symlink(caminho, temporario);
        fs::rename(temporario, nomes_[i]);
        std::lock_guard t(trava_);
        if (mestres_[i] >= 0) ::close(mestres_[i]);  // the hang-up
        mestres_[i] = mestre;
    }

    // The devices talk back; all but the deaf ones swallow what was written.
    void conversar() {
        std::lock_guard t(trava_);
        char b[4096];
        for (std::size_t i = 0; i < mestres_.size(); ++i) {
            const int m = mestres_[i];
            while (i + surdos_ < mestres_.size() && ::read(m, b, sizeof b) > 0) {
            }
            [[maybe_unused]] auto n = ::write(m,
                                              "\x02"
                                              "01250\x03",
                                              7);
        }
    }

private:
    std::size_t surdos_;
    const teste::PastaTemporaria temporaria_{"concorrencia"};
    const fs::path pasta_ = temporaria_.caminho;
    std::vector<std::string> nomes_;
    std::mutex trava_;  // guards mestres_
    std::vector<int> mestres_;
};

TEST(RegistroConcorrente, AbrirEscreverLerEFecharAoMesmoTempoEnquantoDispositivosCaem) {
    // ThreadSanitizer starts a helper thread of its own with the first thread: let it come first.
    std::thread([] {}).join();
    // A joined thread can stay listed in /proc/self/task for a moment after join returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto descritores_antes = contar("/proc/self/fd");
    const auto threads_antes = contar("/proc/self/task");
    {
        auto dispositivos = plataforma::criar_dispositivos_serial();
        Bancada bancada(4, 2);
        RegistroPortas registro(*dispositivos);
        std::atomic<bool> fim{false};
        std::atomic<int> aberturas{0}, leituras{0}, escritas{0}, interrompidas{0};
        const std::vector<std::uint8_t> grande(4096, 0x55);  // 4.3 s on the line at 9600 baud

        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 sorte(static_cast<unsigned>(t));
                while (!fim) {
                    const auto& nome = bancada.nomes()[sorte() % bancada.nomes().size()];
                    switch (sorte() % 5) {
                        case 0:
                            aberturas += registro.abrir(nome, 9600).ok();
                            break;
                        case 1:
                            registro.fechar(nome);
                            break;
                        case 2: {
                            auto escrito =
                                registro.escrever(nome, sorte() % 2 ? grande : std::vector<std::uint8_t>{5});
                            escritas += escrito.ok();
                            interrompidas += !escrito.ok() && escrito.erro() == PORTA_FECHADA;
                            break;
                        }
                        default:
                            leituras += registro.ler(nome).ok();
                            break;
                    }
                }
            });
        }
        threads.emplace_back([&] {
            std::mt19937 sorte(99);
            while (!fim) {
                bancada.trocar(sorte() % bancada.nomes().size());
                std::this_thread::sleep_for(30ms);
            }
        });
        threads.emplace_back([&] {
            while (!fim) {
                bancada.conversar();
                std::this_thread::sleep_for(2ms);
            }
        });
        std::this_thread::sleep_for(3s);
        fim = true;
        // Writes stalled on the deaf devices end here, not at their time limit.
        registro.encerrar();
        for (auto& t : threads) t.join();
        EXPECT_GT(aberturas.load(), 10);
        EXPECT_GT(leituras.load(), 10);
        EXPECT_GT(escritas.load(), 10);
        EXPECT_GT(interrompidas.load(), 0) << "no write ever met a close";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(contar("/proc/self/task"), threads_antes) << "a reader or a worker outlived the registry";
    EXPECT_EQ(contar("/proc/self/fd"), descritores_antes) << "a device handle leaked";
}

}  // namespace
}  // namespace zozoza::serial
