// Whether the window's web content process answers: the engine's own flag, which only changes when the
// engine waits for the process (a load, a reload, input), and a tiny question sent now and then, so a page
// stuck in a loop with nobody touching it is noticed too.
#include <algorithm>
#include <utility>

#include "plataforma/gtk/laco_glib.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma::gtk {
namespace {

using Relogio = std::chrono::steady_clock;

// A check every 5 s; a shorter limit (a development build's) checks a third of it, so it is still met
// within a step of its time.
constexpr std::chrono::milliseconds PASSO_PULSO{5000};
constexpr std::chrono::milliseconds PASSO_PULSO_MINIMO{500};

guint passo_pulso_ms(std::chrono::milliseconds limite) {
    return static_cast<guint>(std::clamp(limite / 3, PASSO_PULSO_MINIMO, PASSO_PULSO).count());
}
// Asked of the web process's main thread, like any script, but no script: a script the program runs
// counts as a user gesture, which would lend the page activation (a beforeunload prompt, say).
constexpr const char* PERGUNTA_PULSO = WEBKIT_EDITING_COMMAND_COPY;

struct Pulso {
    Fraco<JanelaGtk> janela;
    Geracao::Marca geracao;
    unsigned numero;
};

}  // namespace

void JanelaGtk::ligar_resposta() {
    g_signal_connect(vista_, "notify::is-web-process-responsive", G_CALLBACK(ao_mudar_resposta), this);
    reiniciar_pulso();
}

void JanelaGtk::reiniciar_pulso() {
    if (pulso_) g_source_remove(std::exchange(pulso_, 0));
    pulso_ = g_timeout_add(passo_pulso_ms(avisos_.limite_sem_resposta), ao_pulsar, this);
}

bool JanelaGtk::responde() {
    exigir_thread_do_laco(__func__);
    return vista_ && webkit_web_view_get_is_web_process_responsive(vista_) && !sem_resposta_desde_;
}

void JanelaGtk::encerrar_processo() {
    exigir_thread_do_laco(__func__);
    recomecar_resposta();
    terminar_saida(erro("the page's web process was ended"));
    webkit_web_view_terminate_web_process(vista_);
}

// A new process or document: what was learnt about the old one no longer holds.
void JanelaGtk::recomecar_resposta() {
    geracao_pulso_.invalidar();
    pulso_enviado_.reset();
    sem_resposta_desde_.reset();
    sem_resposta_relatada_ = false;
}

void JanelaGtk::ao_mudar_resposta(GObject*, GParamSpec*, gpointer dados) {
    auto* janela = static_cast<JanelaGtk*>(dados);
    if (webkit_web_view_get_is_web_process_responsive(janela->vista_)) {
        if (!janela->pulso_enviado_) janela->recomecar_resposta();
        return;
    }
    if (!janela->sem_resposta_desde_) janela->sem_resposta_desde_ = Relogio::now();
    // A navigation or reload the program asked for is stuck behind the page: waiting helps nobody.
    if (janela->pedido_pendente_) janela->relatar_sem_resposta(SemResposta::pedido);
}

gboolean JanelaGtk::ao_pulsar(gpointer dados) {
    sem_excecoes("the check that the page answers", [dados] { static_cast<JanelaGtk*>(dados)->pulsar(); });
    return G_SOURCE_CONTINUE;
}

void JanelaGtk::pulsar() {
    if (!vista_) return;
    // Waiting for the operator in a dialog is no hang: the check sent waits for the dialog to close.
    if (modal_desde_) sem_resposta_desde_.reset();
    const auto agora = Relogio::now();
    if (pulso_enviado_) {
        if (modal_desde_) return;
        // Unanswered for a whole step: not answering since it was sent.
        if (!sem_resposta_desde_) sem_resposta_desde_ = *pulso_enviado_;
        if (agora - *sem_resposta_desde_ >= avisos_.limite_sem_resposta)
            relatar_sem_resposta(SemResposta::prolongado);
        return;
    }
    if (sem_resposta_desde_ && agora - *sem_resposta_desde_ >= avisos_.limite_sem_resposta)
        relatar_sem_resposta(SemResposta::prolongado);
    pulso_enviado_ = agora;
    auto* pulso = new Pulso{vivo_.fraco(), geracao_pulso_.atual(), ++pulsos_enviados_};
    auto respondeu = [](GObject* fonte, GAsyncResult* resultado, gpointer dados) {
        std::unique_ptr<Pulso> p(static_cast<Pulso*>(dados));
        // The answer's value does not matter; an error (the process gone, the document replaced) ends
        // the check as well.
        (void)webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(fonte), resultado, nullptr);
        JanelaGtk* janela = p->janela.get();
        if (!janela || !janela->geracao_pulso_.vale(p->geracao)) return;
        janela->pulso_enviado_.reset();
        // A check sent after the dialog opened is answered: the dialog is closed.
        if (janela->modal_desde_ && p->numero > *janela->modal_desde_) janela->modal_desde_.reset();
        if (janela->vista_ && webkit_web_view_get_is_web_process_responsive(janela->vista_))
            janela->recomecar_resposta();
    };
    webkit_web_view_can_execute_editing_command(vista_, PERGUNTA_PULSO, nullptr, respondeu, pulso);
}

void JanelaGtk::relatar_sem_resposta(SemResposta motivo) {
    if (sem_resposta_relatada_ || !avisos_.sem_resposta) return;
    sem_resposta_relatada_ = true;
    // Posted: the handler ends the process and navigates, which is not for inside the engine's signal.
    postar_no_laco([vivo = vivo_.fraco(), motivo] {
        if (vivo && vivo->vista_) vivo->avisos_.sem_resposta(motivo);
    });
}

}  // namespace zozoza::plataforma::gtk
