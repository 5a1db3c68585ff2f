// Types of the Zozoza PDV page API for the PDV web: window.zozoza.invocar and its sixteen commands, and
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
}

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

/** Arguments of `pdv_aberto`. Each name is at most 256 characters. */
export interface ArgumentosPdvAberto {
    /** Start with the computer: applied to the start-at-logon entry every time. */
    autostart: boolean;
    restaurante?: string | null;
    terminal?: string | null;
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
    /** Opens a port at `velocidade` baud (an integer 0–4294967295), 8N1, no flow control. */
    invocar(comando: "serial_abrir", argumentos: { nome: string; velocidade: number }): Promise<null>;
    /** What arrived since the last call (at most the newest 4096 bytes); rejects "Porta fechada.". */
    invocar(comando: "serial_ler", argumentos: { nome: string }): Promise<Byte[]>;
    /** Sends bytes; an empty array sends nothing. */
    invocar(comando: "serial_escrever", argumentos: { nome: string; dados: readonly Byte[] }): Promise<null>;
    /** Closes a port; also resolves when it was not open. */
    invocar(comando: "serial_fechar", argumentos: { nome: string }): Promise<null>;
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
    }
}
