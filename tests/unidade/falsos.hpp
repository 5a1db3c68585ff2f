// Fakes of the platform facilities for the core's unit tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/autostart.hpp"
#include "plataforma/shell.hpp"

namespace zozoza::teste {

using plataforma::Tamanho;

struct JanelaFalsa : plataforma::Janela {
    std::vector<std::string> pedidos;
    std::optional<std::string> endereco;  // what url_atual answers
    std::vector<std::string> scripts;
    std::string rotulo() const override { return "main"; }
    Status navegar(const std::string& url) override {
        pedidos.push_back("navegar " + url);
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
    void postar(std::function<void()> t) override { t(); }
    int executar(std::function<bool(int)>) override { return 0; }
    std::vector<int> saidas;  // exit requests, in order
    void sair(int codigo) override { saidas.push_back(codigo); }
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

}  // namespace zozoza::teste
