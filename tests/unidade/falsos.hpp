// Fakes of the platform facilities for the core's unit tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plataforma/autostart.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/http.hpp"
#include "plataforma/shell.hpp"

namespace zozoza::teste {

using plataforma::Tamanho;

struct JanelaFalsa : plataforma::Janela {
    std::vector<std::string> pedidos;
    std::optional<std::string> endereco = "zozoza://app/index.html";  // what url_atual answers
    std::vector<std::string> scripts;
    bool tela_cheia = false;
    bool tela_cheia_legivel = true;
    std::optional<std::string> falha_limpar;       // limpar_dados cannot start
    UmaVez<void(Status)> limpeza_pendente;  // run it to complete the clearing
    bool respondendo = true;                       // what responde answers
    UmaVez<void(Status)> saida_pendente;    // run it to complete sair_da_pagina
    std::string rotulo() const override { return "main"; }
    Status navegar(const std::string& url) override {
        pedidos.push_back("navegar " + url);
        endereco = url;
        return sucesso();
    }
    void mostrar() override { pedidos.push_back("mostrar"); }
    void esconder() override { pedidos.push_back("esconder"); }
    void desminimizar() override { pedidos.push_back("desminimizar"); }
    void focar() override { pedidos.push_back("focar"); }
    void maximizar() override { pedidos.push_back("maximizar"); }
    void desmaximizar() override { pedidos.push_back("desmaximizar"); }
    void definir_minimo(Tamanho t) override { pedidos.push_back(texto("minimo", t)); }
    void definir_tamanho(Tamanho t) override { pedidos.push_back(texto("tamanho", t)); }
    void centralizar() override { pedidos.push_back("centralizar"); }
    std::optional<std::string> url_atual() override { return endereco; }
    void executar_script(const std::string& script) override { scripts.push_back(script); }
    Resultado<bool> em_tela_cheia() override {
        if (!tela_cheia_legivel) return erro("ilegivel");
        return tela_cheia;
    }
    void definir_tela_cheia(bool v) override {
        pedidos.push_back(v ? "tela cheia" : "sair da tela cheia");
        tela_cheia = v;
    }
    void limpar_dados(UmaVez<void(Status)> ao_terminar) override {
        if (falha_limpar) return std::move(ao_terminar)(erro(*falha_limpar));
        pedidos.push_back("limpar dados");
        limpeza_pendente = std::move(ao_terminar);
    }
    void recarregar() override { pedidos.push_back("recarregar"); }
    bool responde() override { return respondendo; }
    void encerrar_processo() override {
        pedidos.push_back("encerrar processo");
        respondendo = true;  // the next process starts fresh
    }
    void sair_da_pagina(UmaVez<void(Status)> ao_sair) override {
        pedidos.push_back("sair da pagina");
        endereco = "about:blank";
        saida_pendente = std::move(ao_sair);
    }
    static std::string texto(const char* o, Tamanho t) {
        return std::string(o) + " " + std::to_string(t.largura) + "x" + std::to_string(t.altura);
    }
};

struct ShellFalso : plataforma::Shell {
    std::optional<JanelaFalsa> janela_main;
    std::optional<plataforma::ConfigJanela> criada;
    Status criar_janela(const plataforma::ConfigJanela& c) override {
        criada = c;
        janela_main.emplace();
        return sucesso();
    }
    plataforma::Janela* janela(const std::string& r) override {
        return r == "main" && janela_main ? &*janela_main : nullptr;
    }
    std::vector<std::pair<std::chrono::milliseconds, UmaVez<void()>>> adiadas;
    // The test's thread is the loop's: what it posts runs at once. What a worker posts waits for the
    // test's thread (`rodar_postadas`), as the real loop makes it: never run on the worker.
    void postar(UmaVez<void()> t) override {
        if (std::this_thread::get_id() == laco) return std::move(t)();
        std::lock_guard trava(mutex_postadas);
        postadas.push_back(std::move(t));
        chegou.notify_all();
    }
    // Runs, on the test's thread, what other threads posted so far; waits up to `espera` for the first.
    void rodar_postadas(std::chrono::milliseconds espera = {}) {
        std::vector<UmaVez<void()>> vez;
        {
            std::unique_lock trava(mutex_postadas);
            chegou.wait_for(trava, espera, [this] { return !postadas.empty(); });
            vez = std::exchange(postadas, {});
        }
        for (auto& t : vez) std::move(t)();
    }
    void postar_apos(std::chrono::milliseconds m, UmaVez<void()> t) override {
        adiadas.emplace_back(m, std::move(t));
    }
    int executar(std::function<bool(int)>) override { return 0; }
    std::vector<int> saidas;  // exit requests, in order
    void sair(int codigo) override { saidas.push_back(codigo); }

private:
    const std::thread::id laco = std::this_thread::get_id();
    std::mutex mutex_postadas;
    std::condition_variable chegou;
    std::vector<UmaVez<void()>> postadas;
};

struct AutostartFalso : plataforma::Autostart {
    std::optional<bool> registrado = false;  // nothing: the facility cannot tell
    std::optional<std::string> falha;
    std::vector<bool> pedidos;
    Resultado<bool> ativado() override {
        if (!registrado) return erro("ilegivel");
        return *registrado;
    }
    Status ativar() override { return mudar(true); }
    Status desativar() override { return mudar(false); }
    Status mudar(bool v) {
        pedidos.push_back(v);
        if (falha) return erro(*falha);
        registrado = v;
        return sucesso();
    }
};

// Records what the tray facility was asked to build and every later mark.
struct BandejaFalsa : plataforma::Bandeja {
    std::vector<std::pair<std::string, bool>> marcas;
    void marcar(const std::string& id, bool marcado) override { marcas.emplace_back(id, marcado); }
};

// Answers by URL; an unknown URL gets 404. Safe to call from several threads.
struct HttpFalso : plataforma::Http {
    struct Rota {
        long status = 200;
        std::string corpo;
        std::optional<std::string> falha;      // a network failure with this text instead of an answer
        std::vector<std::size_t> blocos;       // lengths of the body's pieces; the rest in one piece
        std::optional<std::uint64_t> total;    // the stated length (Content-Length)
        std::string validador;                 // an ETag; with it, a matching Range gets a 206
        std::optional<std::size_t> cortar_em;  // the connection drops after this many body bytes
    };
    std::mutex mutex;
    std::map<std::string, Rota> rotas;
    std::vector<std::string> pedidos;
    std::vector<plataforma::PedidoHttp> pedidos_inteiros;
    std::function<void(const std::string& url, std::stop_token parar)>
        ao_pedir;  // may block, to hold a transfer

    void rota(const std::string& url, Rota r) {
        std::lock_guard trava(mutex);
        rotas[url] = std::move(r);
    }
    std::vector<std::string> pedidos_feitos() {
        std::lock_guard trava(mutex);
        return pedidos;
    }
    Status transferir(const plataforma::PedidoHttp& p, plataforma::ReceptorHttp& receptor,
                      std::stop_token parar) override {
        Rota r{404, "not found"};
        {
            std::lock_guard trava(mutex);
            pedidos.push_back(p.url);
            pedidos_inteiros.push_back(p);
            if (auto it = rotas.find(p.url); it != rotas.end()) r = it->second;
        }
        if (ao_pedir) ao_pedir(p.url, parar);
        if (parar.stop_requested()) return erro("the transfer was stopped");
        if (r.falha) return erro(*r.falha);
        plataforma::CabecalhoHttp c{r.status, r.total, r.validador};
        std::string_view corpo = r.corpo;
        if (p.a_partir_de > 0 && !r.validador.empty() && p.se_intervalo == r.validador &&
            p.a_partir_de < corpo.size()) {
            c = {206, corpo.size() - p.a_partir_de, r.validador, p.a_partir_de, corpo.size()};
            corpo.remove_prefix(p.a_partir_de);
        }
        if (c.tamanho && *c.tamanho > p.limite_bytes) return erro("the answer would be too large");
        if (auto aceito = receptor.cabecalho(c); !aceito) return aceito;
        std::size_t enviado = 0;
        auto enviar = [&](std::size_t n) -> Status {
            n = std::min(n, corpo.size() - enviado);
            if (r.cortar_em) n = std::min(n, *r.cortar_em - std::min(*r.cortar_em, enviado));
            if (enviado + n > p.limite_bytes) return erro("the answer is larger than taken");
            if (n == 0) return sucesso();
            auto aceito = receptor.bloco(corpo.substr(enviado, n));
            enviado += n;
            return aceito;
        };
        for (auto b : r.blocos)
            if (auto e = enviar(b); !e) return e;
        if (auto e = enviar(corpo.size()); !e) return e;
        if (r.cortar_em && enviado < corpo.size()) return erro("Connection reset by peer");
        return sucesso();
    }
};

}  // namespace zozoza::teste
