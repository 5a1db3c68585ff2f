// The signals that ask the program to end, as GLib sources of the default main context.
#include "plataforma/sinais.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <array>
#include <utility>

namespace zozoza::plataforma {
namespace {

class RecepcaoGlib final : public RecepcaoSinais {
public:
    explicit RecepcaoGlib(std::function<void(const char*)> ao_receber) : ao_receber_(std::move(ao_receber)) {
        for (auto& sinal : sinais_) {
            sinal.dono = this;
            // Ignored by whoever started the program (nohup, a script's background job): left ignored.
            struct sigaction herdada {};
            if (sigaction(sinal.numero, nullptr, &herdada) == 0 && herdada.sa_handler == SIG_IGN) continue;
            // Ahead of the loop's other sources: a signal sent to the whole process group also ends the
            // page's web process, whose end then need not be taken for a crash first.
            sinal.fonte = g_unix_signal_add_full(G_PRIORITY_HIGH, sinal.numero, &RecepcaoGlib::receber,
                                                 &sinal, nullptr);
        }
    }
    ~RecepcaoGlib() override {
        // GLib puts the default action back once no source watches a signal.
        for (const auto& sinal : sinais_)
            if (sinal.fonte) g_source_remove(sinal.fonte);
    }
    RecepcaoGlib(const RecepcaoGlib&) = delete;
    RecepcaoGlib& operator=(const RecepcaoGlib&) = delete;

private:
    struct Sinal {
        int numero;
        const char* nome;
        RecepcaoGlib* dono = nullptr;
        guint fonte = 0;
    };

    static gboolean receber(gpointer dados) {
        const auto* sinal = static_cast<const Sinal*>(dados);
        sinal->dono->ao_receber_(sinal->nome);
        return G_SOURCE_CONTINUE;
    }

    std::function<void(const char*)> ao_receber_;
    std::array<Sinal, 3> sinais_{{{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}};
};

}  // namespace

std::unique_ptr<RecepcaoSinais> receber_sinais_de_fim(std::function<void(const char* nome)> ao_receber) {
    return std::make_unique<RecepcaoGlib>(std::move(ao_receber));
}

}  // namespace zozoza::plataforma
