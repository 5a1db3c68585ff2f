// The port registry against a scripted device: buffering, hang-up, closing that frees the device, names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "serial/registro.hpp"
#include "serial_falso.hpp"

namespace zozoza::serial {
namespace {

using namespace std::chrono_literals;
using teste::DispositivosFalsos;
using Bytes = std::vector<std::uint8_t>;

class Registro : public ::testing::Test {
protected:
    // Reads until `n` bytes came or two seconds passed.
    Bytes colher(const std::string& nome, std::size_t n) {
        Bytes tudo;
        auto limite = std::chrono::steady_clock::now() + 2s;
        while (tudo.size() < n && std::chrono::steady_clock::now() < limite) {
            auto r = registro.ler(nome);
            if (!r) break;
            tudo.insert(tudo.end(), r->begin(), r->end());
            std::this_thread::sleep_for(5ms);
        }
        return tudo;
    }
    // Waits for the reader to have taken everything the device had to send.
    void esperar_entrada_lida(teste::DispositivoFalso& d) {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard t(d.trava);
                if (d.entrada.empty()) break;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(20ms);  // and stored it
    }

    DispositivosFalsos dispositivos;
    RegistroPortas registro{dispositivos};
};

TEST_F(Registro, LerLogoAposAbrirDaVazioENomeDesconhecidoEstaFechado) {
    dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    auto r = registro.ler("COM3");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(registro.ler("COM4").erro(), PORTA_FECHADA);
    EXPECT_EQ(registro.escrever("COM4", {1}).erro(), PORTA_FECHADA);
    registro.fechar("COM4");  // nothing to do, no failure
    registro.fechar("COM3");
    EXPECT_EQ(registro.ler("COM3").erro(), PORTA_FECHADA);
}

TEST_F(Registro, GuardaOsBytesEmOrdemEDescartaOsMaisAntigosAlemDe4096) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    Bytes enviados(5000);
    for (std::size_t i = 0; i < enviados.size(); ++i) enviados[i] = static_cast<std::uint8_t>(i % 251);
    d.enviar(enviados);
    esperar_entrada_lida(d);
    auto r = registro.ler("COM3");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Bytes(enviados.end() - LIMITE_RECEPCAO, enviados.end()));
    EXPECT_TRUE(registro.ler("COM3")->empty()) << "the buffer is emptied by each read";
}

TEST_F(Registro, DispositivoDesligadoAceitaAEscritaUmaVezEDepoisEstaFechado) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    d.enviar({7, 8});
    esperar_entrada_lida(d);
    d.desligar();
    // The reader ends and closes its handle; only the write handle stays open.
    for (int i = 0; i < 100 && d.handles() > 1; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(d.handles(), 1);
    EXPECT_EQ(registro.escrever("COM3", {1}).erro(), "Input/output error (os error 5)");
    EXPECT_EQ(registro.ler("COM3").erro(), PORTA_FECHADA) << "unread bytes of a failed port are dropped";
    EXPECT_EQ(d.handles(), 0) << "the failed entry was released";
    EXPECT_EQ(registro.ler("COM3").erro(), PORTA_FECHADA);
    EXPECT_EQ(registro.escrever("COM3", {1}).erro(), PORTA_FECHADA);
}

TEST_F(Registro, FecharEReabrirLiberamODispositivoAntesDeResponder) {
    auto& d = dispositivos.criar("/dev/ttyUSB0");
    for (int vez = 0; vez < 20; ++vez) {
        ASSERT_TRUE(registro.abrir("/dev/ttyUSB0", 9600).ok()) << "reopen " << vez;
        EXPECT_EQ(d.handles(), 2);
        // A displacing open waits for the old reader too, or the exclusive device would be busy.
        ASSERT_TRUE(registro.abrir("/dev/ttyUSB0", 9600).ok()) << "displacing open " << vez;
        registro.fechar("/dev/ttyUSB0");
        EXPECT_EQ(d.handles(), 0) << "closed means free, at once";
    }
}

TEST_F(Registro, AberturaQueFalhaDeixaONomeFechado) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    d.enviar({1, 2, 3});
    esperar_entrada_lida(d);
    {
        std::lock_guard t(d.trava);
        d.recusar = "Permission denied (os error 13)";
    }
    EXPECT_EQ(registro.abrir("COM3", 9600).erro(), "Permission denied (os error 13)");
    EXPECT_EQ(d.handles(), 0) << "the old entry was closed before the open";
    EXPECT_EQ(registro.ler("COM3").erro(), PORTA_FECHADA);
}

TEST_F(Registro, NomesQueDiferemSoNaCaixaSaoPortasDistintas) {
    auto& maiuscula = dispositivos.criar("COM3");
    auto& minuscula = dispositivos.criar("com3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    ASSERT_TRUE(registro.abrir("com3", 9600).ok());
    maiuscula.enviar({1});
    minuscula.enviar({2});
    EXPECT_EQ(colher("COM3", 1), Bytes{1});
    EXPECT_EQ(colher("com3", 1), Bytes{2});
    registro.fechar("com3");
    EXPECT_TRUE(registro.ler("COM3").ok());
    ASSERT_TRUE(registro.escrever("COM3", {9}).ok());
    EXPECT_EQ(maiuscula.escrito, Bytes{9});
    EXPECT_TRUE(minuscula.escrito.empty());
}

TEST_F(Registro, EscritaVaziaNaoEscreveNada) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    EXPECT_TRUE(registro.escrever("COM3", {}).ok());
    ASSERT_TRUE(registro.escrever("COM3", {5, 0, 255}).ok());
    EXPECT_EQ(d.escrito, (Bytes{5, 0, 255}));
}

TEST_F(Registro, LerDuranteUmaEscritaLongaRespondeDepoisDela) {
    auto& d = dispositivos.criar("COM3");
    ASSERT_TRUE(registro.abrir("COM3", 9600).ok());
    {
        std::lock_guard t(d.trava);
        d.segurar_escrita = true;
    }
    std::thread escrita([&] { EXPECT_TRUE(registro.escrever("COM3", {1, 2, 3}).ok()); });
    {
        std::unique_lock t(d.trava);
        d.chegou.wait(t, [&] { return d.escrevendo; });
    }
    std::atomic<bool> lido{false};
    std::thread leitura([&] {
        EXPECT_TRUE(registro.ler("COM3").ok());
        lido = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(lido) << "writes hold the registry, so a read waits for the write in progress";
    {
        std::lock_guard t(d.trava);
        d.segurar_escrita = false;
        d.chegou.notify_all();
    }
    escrita.join();
    leitura.join();
    EXPECT_TRUE(lido);
}

TEST_F(Registro, EncerrarParaTodosOsLeitoresERecusaNovasAberturas) {
    auto& a = dispositivos.criar("A");
    auto& b = dispositivos.criar("B");
    ASSERT_TRUE(registro.abrir("A", 9600).ok());
    ASSERT_TRUE(registro.abrir("B", 9600).ok());
    registro.encerrar();
    EXPECT_EQ(a.handles() + b.handles(), 0);
    EXPECT_EQ(registro.abrir("A", 9600).erro(), PORTA_FECHADA);
    EXPECT_EQ(a.handles(), 0) << "an open after the end is released at once";
    EXPECT_EQ(registro.ler("A").erro(), PORTA_FECHADA);
}

}  // namespace
}  // namespace zozoza::serial
