// Types of the Zozoza PDV page API for the PDV web: window.zozoza.invocar and its commands, and
// the three DOM events that the program dispatches on window. Zozoza PDV 0.1.1.
//
// Include this file in the PDV web's TypeScript build (tsconfig "include" or "files"); the global
// declarations below then apply, and the records can be imported as types:
//   import type { PortaInfo } from "./zozoza-pdv";
//
// A failing call rejects with the error text itself, a string (never an Error object), for example
// "Porta fechada.", "Command lembrado not allowed by ACL" or "falha na ponte de comandos: Load failed".

/** Result of `app_info`. */
export interface AppInfo {
    /** The program's version, e.g. "0.1.1". */
    versao: string;
    /** Operating system and processor, e.g. "linux x86_64" or "windows x86_64". */
    sistema: string;
    /** The commands the calling page may use in this build, in a fixed order: the PDV web never sees
     * `lembrado` or `abrir_pdv`, and the serial commands or `instalar_atualizacao` are absent where the
     * program has no serial bridge or update host. */
    comandos: NomeComando[];
}

/** The name of a command of `invocar`. */
export type NomeComando =
    | "app_info"
    | "lembrado"
    | "abrir_pdv"
    | "pdv_aberto"
    | "desconectar"
    | "abrir_painel"
    | "alternar_tela_cheia"
    | "autostart_ligado"
    | "definir_autostart"
    | "atualizacao_pendente"
    | "instalar_atualizacao"
    | "serial_portas"
    | "serial_abrir"
    | "serial_ler"
    | "serial_escrever"
    | "serial_fechar"
    | "serial_sinais";

/** Result of `lembrado`: what this computer last opened as (start page only). */
export interface Lembrado {
    /** True once the PDV web has opened on this computer: the window then opens maximised. */
    maximizado: boolean;
    restaurante: string | null;
    terminal: string | null;
}

/** One USB serial port, as `serial_portas` lists it. */
export interface PortaInfo {
    /** The name `serial_abrir` takes: "/dev/ttyUSB0" on Linux, "COM5" on Windows. */
    nome: string;
    /** USB vendor id, a decimal number 0–65535 (hexadecimal 0403 is 1027). */
    usbVendorId: number;
    /** USB product id, a decimal number 0–65535. */
    usbProductId: number;
    /** The device's name as the system reports it, or null when it has none. */
    produto: string | null;
}

/** Arguments of `pdv_aberto`. Each name is at most 256 characters; any other key is refused. */
export interface ArgumentosPdvAberto {
    /** Start with the computer: applied to the start-at-logon entry every time (off when already off
     * is a success). */
    autostart: boolean;
    /** Stored as given; left out or null stores none (the start page then shows no name). */
    restaurante?: string | null;
    /** Stored as given; left out or null stores none. */
    terminal?: string | null;
}

/** Arguments of `serial_abrir`. Each framing option may be left out (or null) for its default, 8N1
 * without flow control; a value not listed is refused and nothing is opened, as is any other key. */
export interface ArgumentosSerialAbrir {
    nome: string;
    /** Baud rate, an integer 0–4294967295; the system refuses a rate it cannot set. */
    velocidade: number;
    /** Data bits; 8 when left out. */
    bitsDados?: 5 | 6 | 7 | 8 | null;
    /** "nenhuma" when left out. Parity is sent, not checked: a byte with a parity error arrives as it came. */
    paridade?: "nenhuma" | "par" | "impar" | null;
    /** Stop bits; 1 when left out (2 after 5 data bits is one and a half, as a UART sends it). */
    bitsParada?: 1 | 2 | null;
    /** "nenhum" when left out; "rtscts" lets the device hold the sending with CTS and the system drive RTS. */
    controleFluxo?: "nenhum" | "rtscts" | null;
}

/** Arguments of `serial_sinais`: the output lines to set, each left as it is when left out (or null). */
export interface ArgumentosSerialSinais {
    nome: string;
    dtr?: boolean | null;
    rts?: boolean | null;
    /** true holds the line in the break condition until a later call with false. */
    break?: boolean | null;
}

/** Result of `serial_sinais`: the input lines as the device reports them. */
export interface SinaisSerial {
    cts: boolean;
    dsr: boolean;
    /** Data carrier detect. */
    dcd: boolean;
    /** Ring indicator. */
    ri: boolean;
}

/** A byte, an integer 0–255. */
export type Byte = number;

/** The error a rejected call carries: the error text itself. */
export type ErroZozoza = string;

/** For commands without arguments: leave them out, or pass an empty object. */
export type SemArgumentos = Record<string, never>;

/** `window.zozoza`: present in every frame of every page inside the Zozoza PDV window. */
export interface ZozozaPdv {
    /** Program version and system (any page allowed to call). */
    invocar(comando: "app_info", argumentos?: SemArgumentos): Promise<AppInfo>;
    /** Remembered restaurant and terminal. Start page only: the PDV web is refused. */
    invocar(comando: "lembrado", argumentos?: SemArgumentos): Promise<Lembrado>;
    /** Navigates the window to the PDV web. Start page only: the PDV web is refused. */
    invocar(comando: "abrir_pdv", argumentos?: SemArgumentos): Promise<null>;
    /** This terminal opened: the window goes to the PDV size, the names are remembered, start at logon follows `autostart`. */
    invocar(comando: "pdv_aberto", argumentos: ArgumentosPdvAberto): Promise<null>;
    /** Clears the browsing data and the remembered terminal, then opens the PDV address again. */
    invocar(comando: "desconectar", argumentos?: SemArgumentos): Promise<null>;
    /** Opens the management panel in the default browser; "adicionar-computador" opens its add-computer page. */
    invocar(comando: "abrir_painel", argumentos?: { destino?: string | null }): Promise<null>;
    /** Full screen on or off. */
    invocar(comando: "alternar_tela_cheia", argumentos?: SemArgumentos): Promise<null>;
    /** Registered to start at logon and not turned off. */
    invocar(comando: "autostart_ligado", argumentos?: SemArgumentos): Promise<boolean>;
    /** Start at logon on or off. */
    invocar(comando: "definir_autostart", argumentos: { ligado: boolean }): Promise<null>;
    /** The version of the pending update, or null. */
    invocar(comando: "atualizacao_pendente", argumentos?: SemArgumentos): Promise<string | null>;
    /** Downloads, verifies and starts the pending update; on success the program ends as the installer
     * starts, so the promise may never settle. Resolves null at once when an installation already runs. */
    invocar(comando: "instalar_atualizacao", argumentos?: SemArgumentos): Promise<null>;
    /** The USB serial ports present now. */
    invocar(comando: "serial_portas", argumentos?: SemArgumentos): Promise<PortaInfo[]>;
    /** Opens a port at `velocidade` baud, framed as asked (8N1 without flow control by default). */
    invocar(comando: "serial_abrir", argumentos: ArgumentosSerialAbrir): Promise<null>;
    /** What arrived since the last call (at most the newest 4096 bytes); rejects "Porta fechada.". */
    invocar(comando: "serial_ler", argumentos: { nome: string }): Promise<Byte[]>;
    /** Sends bytes, as numbers or a Uint8Array; an empty array sends nothing. */
    invocar(
        comando: "serial_escrever",
        argumentos: { nome: string; dados: readonly Byte[] | Uint8Array },
    ): Promise<null>;
    /** Closes a port; also resolves when it was not open. */
    invocar(comando: "serial_fechar", argumentos: { nome: string }): Promise<null>;
    /** Sets DTR, RTS and the break, then reads CTS, DSR, DCD and RI; after a write in progress on the
     * port. Rejects "Porta fechada.", or the system's text where the device has no modem lines (a
     * pseudo-terminal: "Inappropriate ioctl for device (os error 25)"). */
    invocar(comando: "serial_sinais", argumentos: ArgumentosSerialSinais): Promise<SinaisSerial>;
}

/** `detail` of `zozoza-pdv-atualizacao-falhou`: the release whose install failed, and why. */
export interface FalhaAtualizacao {
    readonly versao: string;
    /** The reason, in the installer's or the system's words (English). */
    readonly motivo: string;
}

/** `detail` of `zozoza-pdv-app`: what the operator chose in the tray menu. */
export type PedidoApp = "ajuda" | "desconectar";

declare global {
    interface Window {
        /** Absent outside the Zozoza PDV window, for example when the PDV web opens in a browser. */
        readonly zozoza?: ZozozaPdv;
    }

    interface WindowEventMap {
        /** The operator chose "Pedir ajuda" or "Desconectar este computador" in the tray menu. */
        "zozoza-pdv-app": CustomEvent<PedidoApp>;
        /** An update is available: its version. */
        "zozoza-pdv-atualizacao": CustomEvent<string>;
        /** Download of the update: whole percent, 0–100. */
        "zozoza-pdv-progresso": CustomEvent<number>;
        /** An update's install failed: that release is not offered again for six hours. */
        "zozoza-pdv-atualizacao-falhou": CustomEvent<FalhaAtualizacao>;
    }
}
