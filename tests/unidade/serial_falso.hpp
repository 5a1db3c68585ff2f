// A scripted serial device for the registry's tests: bytes to deliver, failures to raise, open handles
// counted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "plataforma/porta_serial.hpp"

namespace zozoza::teste {

// One device the fake knows by name. Thread-safe: the test feeds it while the reader reads it.
struct DispositivoFalso {
    std::mutex trava;
    std::condition_variable_any chegou;
    std::deque<std::uint8_t> entrada;  // what the device will send
    bool desligado = false;            // reads fail once it is drained; writes fail at once
    std::vector<std::uint8_t> escrito;
    int abertos = 0;                     // handles open now, duplicates included
    std::optional<std::string> recusar;  // the open fails with this text
    bool segurar_escrita = false;        // writes wait until it is set back to false or they are stopped
    int escrevendo = 0;                  // writes waiting now
    int leituras = 0;                    // reads begun: one after a chunk means the chunk was stored
    std::optional<plataforma::PrazoEscrita> prazo;  // the last write's
    plataforma::Enquadramento enquadramento;        // the last open's
    std::vector<plataforma::SinaisSaida> pedidos_sinais;
    plataforma::SinaisEntrada entradas;         // what the lines read
    std::optional<std::string> recusar_sinais;  // a device without modem lines: this text

    void enviar(const std::vector<std::uint8_t>& bytes) {
        std::lock_guard t(trava);
        entrada.insert(entrada.end(), bytes.begin(), bytes.end());
        chegou.notify_all();
    }
    void segurar(bool sim) {
        std::lock_guard t(trava);
        segurar_escrita = sim;
        chegou.notify_all();
    }
    // Until `n` writes are held.
    void esperar_escritas(int n) {
        std::unique_lock t(trava);
        chegou.wait(t, [&] { return escrevendo >= n; });
    }
    void desligar() {
        std::lock_guard t(trava);
        desligado = true;
        chegou.notify_all();
    }
    int handles() {
        std::lock_guard t(trava);
        return abertos;
    }
};

struct PortaFalsa : plataforma::PortaSerial {
    explicit PortaFalsa(DispositivoFalso& d) : d_(d) {
        std::lock_guard t(d_.trava);
        ++d_.abertos;
    }
    ~PortaFalsa() override {
        std::lock_guard t(d_.trava);
        --d_.abertos;
    }
    Resultado<std::unique_ptr<plataforma::PortaSerial>> duplicar() override {
        return std::unique_ptr<plataforma::PortaSerial>(std::make_unique<PortaFalsa>(d_));
    }
    Resultado<std::size_t> ler(std::uint8_t* destino, std::size_t tamanho,
                               std::chrono::milliseconds limite) override {
        std::unique_lock t(d_.trava);
        ++d_.leituras;
        d_.chegou.notify_all();
        d_.chegou.wait_for(t, limite, [this] { return !d_.entrada.empty() || d_.desligado; });
        if (d_.entrada.empty()) {
            if (d_.desligado) return erro("Input/output error (os error 5)");
            return std::size_t{0};
        }
        std::size_t n = 0;
        for (; n < tamanho && !d_.entrada.empty(); ++n) {
            destino[n] = d_.entrada.front();
            d_.entrada.pop_front();
        }
        return n;
    }
    // Stops as the real backends do: soon after the request, with the system's text.
    Status escrever(const std::uint8_t* dados, std::size_t tamanho,
                    const plataforma::PrazoEscrita& prazo) override {
        std::unique_lock t(d_.trava);
        d_.prazo = prazo;
        ++d_.escrevendo;
        d_.chegou.notify_all();
        bool solta = d_.chegou.wait(t, prazo.parar, [this] { return !d_.segurar_escrita; });
        --d_.escrevendo;
        if (!solta) return erro("Operation canceled (os error 125)");
        if (d_.desligado) return erro("Input/output error (os error 5)");
        d_.escrito.insert(d_.escrito.end(), dados, dados + tamanho);
        return sucesso();
    }
    Resultado<plataforma::SinaisEntrada> sinais(const plataforma::SinaisSaida& pedido) override {
        std::lock_guard t(d_.trava);
        if (d_.recusar_sinais) return erro(*d_.recusar_sinais);
        d_.pedidos_sinais.push_back(pedido);
        return d_.entradas;
    }
    DispositivoFalso& d_;
};

struct DispositivosFalsos : plataforma::DispositivosSerial {
    std::mutex trava;
    std::map<std::string, DispositivoFalso> dispositivos;  // by exact name
    bool exclusivo = true;                                 // a second open while a handle is open fails
    std::optional<std::string> falha_ao_listar;
    std::vector<plataforma::InfoPorta> lista;

    DispositivoFalso& criar(const std::string& nome) {
        std::lock_guard t(trava);
        return dispositivos[nome];
    }
    using plataforma::DispositivosSerial::abrir;
    Resultado<std::unique_ptr<plataforma::PortaSerial>> abrir(
        const std::string& nome, std::uint32_t, const plataforma::Enquadramento& enquadramento) override {
        std::lock_guard t(trava);
        auto item = dispositivos.find(nome);
        if (item == dispositivos.end()) return erro("No such file or directory (os error 2)");
        if (item->second.recusar) return erro(*item->second.recusar);
        if (exclusivo && item->second.handles() > 0) return erro("Device or resource busy (os error 16)");
        {
            std::lock_guard d(item->second.trava);
            item->second.enquadramento = enquadramento;
        }
        return std::unique_ptr<plataforma::PortaSerial>(std::make_unique<PortaFalsa>(item->second));
    }
    Resultado<std::vector<plataforma::InfoPorta>> listar() override {
        if (falha_ao_listar) return erro(*falha_ao_listar);
        return lista;
    }
};

}  // namespace zozoza::teste
