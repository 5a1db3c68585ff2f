// The web-view shell on GTK 3 + WebKitGTK: start-up, the event loop, the windows and exit requests.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "base/travas.hpp"
#include "base/identidade.hpp"
#include "base/verificador_thread.hpp"
#include "plataforma/ambiente.hpp"
#include "plataforma/gtk/laco_glib.hpp"
#include "plataforma/gtk/shell_gtk_interno.hpp"

namespace zozoza::plataforma {
namespace gtk {
namespace {

// Every window's icon; an image that does not load is skipped.
void definir_icone_padrao(const std::vector<std::string>& pngs) {
    GList* lista = nullptr;
    for (const auto& png : pngs) {
        Ref<GdkPixbufLoader> leitor(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!leitor) continue;
        bool escrito = gdk_pixbuf_loader_write(leitor.get(), reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr);
        // Closed in every case: a loader left open complains when it is finalised.
        bool lido = gdk_pixbuf_loader_close(leitor.get(), nullptr) && escrito;
        // The loader owns the pixbuf it returns and is released at the end of each pass, so the
        // list takes a reference of its own. The same image would otherwise be gone before GTK
        // gets the list.
        if (auto* imagem = lido ? gdk_pixbuf_loader_get_pixbuf(leitor.get()) : nullptr)
            lista = g_list_append(lista, g_object_ref(imagem));
    }
    gtk_window_set_default_icon_list(lista);
    // GTK holds its own references to the icons by now; this drops the ones taken in the loop
    // together with the list nodes. With no usable image the list is null, which both calls accept
    // as an empty list.
    g_list_free_full(lista, g_object_unref);
}

// Owns the web context, the content manager shared by the windows, and the windows by label.
// preparar must succeed before criar_janela, which hands the context and the manager to each
// window. executar then blocks until an exit request is accepted.
class ShellGtk final : public Shell {
public:
    explicit ShellGtk(OpcoesShell opcoes) : opcoes_(std::move(opcoes)) {}

    Status preparar() {
        auto contexto = criar_contexto_web(opcoes_.certificados);
        if (!contexto) return erro(contexto.erro());
        contexto_ = std::move(*contexto);
        // The bridge gets a lookup rather than a fixed label, because no window exists yet:
        // rotulo_de searches janelas_ when a call arrives.
        registrar_esquemas(contexto_.get(),
                           Esquemas{opcoes_.servir_ativo, opcoes_.tratar_chamada,
                                    [this](WebKitWebView* vista) { return rotulo_de(vista); }});
        definir_icone_padrao(opcoes_.icones_png);
        conteudo_.reset(webkit_user_content_manager_new());
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(opcoes_.script_ponte.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(conteudo_.get(), script);
        filtrar_ponte(conteudo_.get());
        marcar_dialogos(conteudo_.get());
        contar_gestos(conteudo_.get());
#ifdef ZOZOZA_TESTES
        // The probe also looks the main window up at each use, since it is started before that
        // window is created. It gets null while there is none.
        auto sonda = iniciar_sonda_teste(
            [this]() -> WebKitWebView* {
                auto item = janelas_.find(std::string(ROTULO_JANELA));
                return item == janelas_.end() ? nullptr : item->second->vista();
            },
            opcoes_.evento_teste);
        if (!sonda) return erro(sonda.erro());
        sonda_ = std::move(*sonda);
#endif
        return sucesso();
    }

    Status criar_janela(const ConfigJanela& config) override {
        exigir_thread_do_laco(__func__);
        // Labels are the map's keys: emplace below would not insert a second window under a taken
        // label, so a duplicate is refused before anything is built.
        if (janelas_.count(config.rotulo))
            return erro("a window labelled " + config.rotulo + " already exists");
        if (auto valida = validar_url(config.url_inicial); !valida) return valida;
        auto janela =
            std::make_unique<JanelaGtk>(config, contexto_.get(), conteudo_.get(),
                                        [this](JanelaGtk* destruida) { janela_destruida(destruida); });
        janela->definir_avisos(avisos(config.rotulo));
        janelas_.emplace(config.rotulo, std::move(janela));
        return sucesso();
    }

    Janela* janela(const std::string& rotulo) override {
        exigir_thread_do_laco(__func__);
        auto item = janelas_.find(rotulo);
        return item == janelas_.end() ? nullptr : item->second.get();
    }

    // The one way other threads reach the windows. Once the loop has ended nothing would ever run a
    // task, so it is refused (destroyed on the caller's thread) instead of kept.
    void postar(UmaVez<void()> tarefa) override {
        // The lock covers both the test and the post, and executar sets the flag under the same
        // lock, so no task can be queued after the flag is set.
        Travado trava(trava_encerrado_);
        if (laco_encerrado_) return;
        postar_no_laco(std::move(tarefa));
    }

    void postar_apos(std::chrono::milliseconds espera, UmaVez<void()> tarefa) override {
        postar_no_laco_apos(espera, std::move(tarefa));
    }

    int executar(std::function<bool(int codigo)> ao_pedir_saida) override {
        ao_pedir_saida_ = std::move(ao_pedir_saida);
        std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> laco(g_main_loop_new(nullptr, FALSE),
                                                                      g_main_loop_unref);
        // An exit asked for before the loop ran is decided now.
        if (auto antes = std::exchange(saida_antecipada_, std::nullopt); antes && ao_pedir_saida_(*antes)) {
            return *antes;
        }
        laco_ = laco.get();
        g_main_loop_run(laco_);
        // Cleared before the loop object is released on return, so a later pedir_saida only
        // records its code and does not touch a freed loop.
        laco_ = nullptr;
        Travado trava(trava_encerrado_);
        laco_encerrado_ = true;
        return codigo_saida_;
    }

    void sair(int codigo) override { pedir_saida(codigo); }

private:
    // Shared by sair and the closing of the last window. Before the loop runs the code is only
    // stored, a later request replacing an earlier one. While it runs the handler decides: sair(3)
    // accepted sets codigo_saida_ to 3 and quits, and executar returns 3; refused, the loop goes
    // on and codigo_saida_ stays as it was.
    void pedir_saida(int codigo) {
        if (!laco_) {
            saida_antecipada_ = codigo;
            return;
        }
        if (!ao_pedir_saida_(codigo)) return;
        codigo_saida_ = codigo;
        g_main_loop_quit(laco_);
    }

    // The shell's options with the window's label bound; each empty where the option is.
    AvisosJanela avisos(const std::string& rotulo) {
        // The callbacks hold opcoes_ by reference and the label by copy, so they are valid only
        // while this shell lives.
        AvisosJanela a;
        const auto& o = opcoes_;
        if (o.processo_web_terminou) a.processo_terminou = [&o, rotulo] { o.processo_web_terminou(rotulo); };
        if (o.carga_falhou)
            a.carga_falhou = [&o, rotulo](const std::string& url) { o.carga_falhou(rotulo, url); };
        a.limite_confirmacao = o.limite_confirmacao;
        a.do_pdv = o.do_pdv;
        if (o.pagina_sem_resposta)
            a.sem_resposta = [&o, rotulo](SemResposta motivo) { o.pagina_sem_resposta(rotulo, motivo); };
        a.limite_sem_resposta = o.limite_sem_resposta;
        if (o.endereco_externo) {
            a.endereco_externo = [&o, rotulo](const std::string& url, bool gesto, const std::string& origem) {
                o.endereco_externo(rotulo, url, gesto, origem);
            };
        }
        if (o.atalho) a.atalho = [&o, rotulo](Atalho atalho) { o.atalho(rotulo, atalho); };
        return a;
    }

    // Erasing the entry deletes the JanelaGtk, so the pointer must not be used afterwards. Closing
    // the last window asks for exit with code 0, which the handler may refuse, leaving the loop
    // running with no window.
    void janela_destruida(JanelaGtk* janela) {
        std::erase_if(janelas_, [janela](const auto& item) { return item.second.get() == janela; });
        if (janelas_.empty()) pedir_saida(0);
    }

    // A view that is not in the map gives an empty label, the same value receber_chamada uses for
    // a request without a view.
    std::string rotulo_de(WebKitWebView* vista) const {
        for (const auto& [rotulo, janela] : janelas_) {
            if (janela->vista() == vista) return rotulo;
        }
        return "";
    }

    // Declared first so that it is destroyed last: the windows' callbacks refer to it.
    OpcoesShell opcoes_;
    Ref<WebKitWebContext> contexto_;
    Ref<WebKitUserContentManager> conteudo_;
    // Declared after the context so the windows go first.
    std::map<std::string, std::unique_ptr<JanelaGtk>> janelas_;
#ifdef ZOZOZA_TESTES
    std::unique_ptr<SondaTeste> sonda_;
#endif
    std::function<bool(int)> ao_pedir_saida_;
    GMainLoop* laco_ = nullptr;  // while executar runs
    std::optional<int> saida_antecipada_;
    int codigo_saida_ = 0;
    Trava trava_encerrado_;  // held with each post
    bool laco_encerrado_ GUARDADO_POR(trava_encerrado_) = false;
};

#ifdef ZOZOZA_TESTES
// The windows' own check, bound by criar_shell to the thread that makes the shell: the loop's.
const VerificadorThread laco;
#endif

}  // namespace

#ifdef ZOZOZA_TESTES
void exigir_thread_do_laco(const char* onde) { laco.exigir(onde); }
#endif

}  // namespace gtk

Resultado<std::unique_ptr<Shell>> criar_shell(OpcoesShell opcoes) {
#ifdef ZOZOZA_TESTES
    gtk::laco.exigir(__func__);
#endif
    gtk::dispensar_acessibilidade_sem_barramento();
    // Unlike gtk_init, this returns false instead of ending the process, so the caller gets an
    // error to report. With DISPLAY set to ":0" the text is "cannot open display: :0"; a missing
    // or empty variable gives "unset".
    if (!gtk_init_check(nullptr, nullptr)) {
        const auto tela = variavel_ambiente("DISPLAY");
        return erro(std::string("cannot open display: ") + (tela && !tela->empty() ? *tela : "unset"));
    }
    auto shell = std::make_unique<gtk::ShellGtk>(std::move(opcoes));
    if (auto pronto = shell->preparar(); !pronto) return erro(pronto.erro());
    return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace zozoza::plataforma
