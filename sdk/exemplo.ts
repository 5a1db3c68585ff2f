// A PDV web's use of every command and event, type-checked against zozoza-pdv.d.ts by the test command
// (`tsc --noEmit`). The lines marked @ts-expect-error must stay errors: they show the types refuse
// what the program would refuse.
import type { ErroZozoza, PortaInfo, ZozozaPdv } from "./zozoza-pdv";

function ponte(): ZozozaPdv {
    if (!window.zozoza) throw new Error("fora da janela do Zozoza PDV");
    return window.zozoza;
}

// Toledo's protocol B: ENQ asks for the weight; STX, five digits of grams, ETX answers.
const ENQ = 0x05;

async function balanca(): Promise<number | null> {
    const z = ponte();
    const portas: PortaInfo[] = await z.invocar("serial_portas");
    const porta = portas.find((p) => p.usbVendorId === 1027) ?? portas[0];
    if (!porta) return null;
    await z.invocar("serial_abrir", { nome: porta.nome, velocidade: 9600 });
    try {
        await z.invocar("serial_escrever", { nome: porta.nome, dados: [ENQ] });
        await z.invocar("serial_escrever", { nome: porta.nome, dados: new Uint8Array([ENQ]) });
        const bytes: number[] = await z.invocar("serial_ler", { nome: porta.nome });
        const texto = String.fromCharCode(...bytes.slice(1, 6));
        return /^\d{5}$/.test(texto) ? Number(texto) : null;
    } catch (e) {
        const erro = e as ErroZozoza;  // "Porta fechada." once the scale was unplugged
        console.warn(erro.toUpperCase());
        return null;
    } finally {
        await z.invocar("serial_fechar", { nome: porta.nome });
    }
}

// A display at 7E1 with RTS/CTS that talks only once DTR is up.
async function visor(nome: string): Promise<boolean> {
    const z = ponte();
    await z.invocar("serial_abrir", {
        nome,
        velocidade: 4800,
        bitsDados: 7,
        paridade: "par",
        bitsParada: 1,
        controleFluxo: "rtscts",
    });
    const linhas = await z.invocar("serial_sinais", { nome, dtr: true, break: false });
    await z.invocar("serial_escrever", { nome, dados: new TextEncoder().encode("TOTAL 12,50\r") });
    return linhas.cts && linhas.dsr && !linhas.dcd && !linhas.ri;
}

async function abertura(): Promise<void> {
    const z = ponte();
    const info = await z.invocar("app_info");
    console.log(info.versao, info.sistema);
    if (!info.comandos.includes("serial_sinais")) console.log("sem linhas de modem");
    await z.invocar("pdv_aberto", { autostart: true, restaurante: "Cantina", terminal: "Caixa 1" });
    await z.invocar("pdv_aberto", { autostart: false, terminal: null });
    const ligado: boolean = await z.invocar("autostart_ligado");
    await z.invocar("definir_autostart", { ligado: !ligado });
    await z.invocar("alternar_tela_cheia");
    await z.invocar("abrir_painel", { destino: "adicionar-computador" });
    await z.invocar("abrir_painel");
    const pendente: string | null = await z.invocar("atualizacao_pendente");
    if (pendente !== null) await z.invocar("instalar_atualizacao");
}

// The start page's two commands: the PDV web itself is refused them, but their types are here too.
async function paginaInicial(): Promise<void> {
    const z = ponte();
    const lembrado = await z.invocar("lembrado");
    const nome: string = lembrado.restaurante ?? "";
    if (lembrado.maximizado || nome) await z.invocar("abrir_pdv", {});
}

function ouvir(): void {
    window.addEventListener("zozoza-pdv-app", (e) => {
        if (e.detail === "desconectar") void ponte().invocar("desconectar");
        else if (e.detail === "ajuda") console.log("ajuda");
    });
    window.addEventListener("zozoza-pdv-atualizacao", (e) => console.log("versão", e.detail.trim()));
    window.addEventListener("zozoza-pdv-progresso", (e) => console.log(e.detail.toFixed(0) + "%"));
    window.addEventListener("zozoza-pdv-atualizacao-falhou", (e) => console.log(e.detail.versao, e.detail.motivo));
}

async function recusados(z: ZozozaPdv): Promise<void> {
    // @ts-expect-error: no such command
    await z.invocar("serial_listar");
    // @ts-expect-error: velocidade is required
    await z.invocar("serial_abrir", { nome: "/dev/ttyUSB0" });
    // @ts-expect-error: velocidade is a number, not a text
    await z.invocar("serial_abrir", { nome: "/dev/ttyUSB0", velocidade: "9600" });
    // @ts-expect-error: autostart is required
    await z.invocar("pdv_aberto", { restaurante: "Cantina" });
    // @ts-expect-error: ligado is a boolean
    await z.invocar("definir_autostart", { ligado: "true" });
    // @ts-expect-error: app_info takes no arguments
    await z.invocar("app_info", { versao: "0.1.1" });
    // @ts-expect-error: parity is "nenhuma", "par" or "impar"
    await z.invocar("serial_abrir", { nome: "COM3", velocidade: 9600, paridade: "even" });
    // @ts-expect-error: 9 data bits do not exist
    await z.invocar("serial_abrir", { nome: "COM3", velocidade: 9600, bitsDados: 9 });
    // @ts-expect-error: a misspelt option is refused, not taken for the default
    await z.invocar("serial_abrir", { nome: "COM3", velocidade: 9600, parity: "none" });
    // @ts-expect-error: the lines are booleans
    await z.invocar("serial_sinais", { nome: "COM3", dtr: 1 });
    // @ts-expect-error: a command name the program does not have
    void (await z.invocar("app_info")).comandos.includes("sair");
    // @ts-expect-error: serial_ler answers bytes, not a text
    const texto: string = await z.invocar("serial_ler", { nome: "COM3" });
    void texto;
    window.addEventListener("zozoza-pdv-progresso", (e) => {
        // @ts-expect-error: the progress is a number
        e.detail.trim();
    });
    window.addEventListener("zozoza-pdv-app", (e) => {
        // @ts-expect-error: only "ajuda" and "desconectar" arrive
        if (e.detail === "sair") return;
    });
    // @ts-expect-error: window.zozoza may be absent (a plain browser)
    await window.zozoza.invocar("app_info");
}

export { abertura, balanca, ouvir, paginaInicial, recusados, visor };
