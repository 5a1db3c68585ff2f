// Serial ports on Windows: CreateFileW on \\.\COMn, framing through the DCB, modem lines through
// EscapeCommFunction and GetCommModemStatus, reads and writes paced by
// COMMTIMEOUTS, the reader's handle from DuplicateHandle, the listing from SetupAPI; the port's settings
// put back at the close.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/travas.hpp"
#include "plataforma/win32/alca_win32.hpp"
#include "plataforma/erro_sistema.hpp"
#include "plataforma/porta_serial.hpp"
#include "plataforma/win32/portas_win32.hpp"
#include "plataforma/win32/texto_largo_win32.hpp"

namespace zozoza::plataforma {
namespace {

using Relogio = std::chrono::steady_clock;

Erro erro_win32() { return erro(texto_erro_sistema(static_cast<int>(::GetLastError()))); }

// A limit as COMMTIMEOUTS takes it: milliseconds, short of MAXDWORD, which means "no limit" there.
DWORD milissegundos(std::chrono::milliseconds limite) {
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(limite.count(), 0, MAXDWORD - 1);
    return static_cast<DWORD>(ms);
}

// What one open shares among its handles. The timeouts belong to the device, not to a handle: both
// handles change them (rarely: every caller uses one limit) only together under `trava`. The last
// handle to go puts back the settings the port had before the open (Windows keeps them past a close).
struct Abertura {
    Trava trava;
    COMMTIMEOUTS tempos GUARDADO_POR(trava){};
    std::atomic<int> handles{1};
    DCB dcb_original{};
    COMMTIMEOUTS tempos_originais{};
};

// A read returns at once with what is there, else with the first byte to come, else after `limite`.
// A zero limit is the plain "what is there now" read: the constant must not be 0 in the first form.
void definir_leitura(COMMTIMEOUTS& t, DWORD limite) {
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = limite == 0 ? 0 : MAXDWORD;
    t.ReadTotalTimeoutConstant = limite;
}

// One WriteFile gives up after `limite`, whatever its length, with what went out; escrever repeats it
// until its own time is up, so that a stop request is seen between two.
void definir_escrita(COMMTIMEOUTS& t, DWORD limite) {
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = limite;
}

bool iguais(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

// Bytes the driver still holds for the line; 0 when it cannot say.
std::size_t na_fila(HANDLE alca) {
    DWORD erros = 0;
    COMSTAT estado{};
    return ::ClearCommError(alca, &erros, &estado) ? estado.cbOutQue : 0;
}

class PortaWin32Aberta final : public PortaSerial {
public:
    PortaWin32Aberta(win32::Alca alca, std::shared_ptr<Abertura> abertura)
        : abertura_(std::move(abertura)), alca_(std::move(alca)) {}
    ~PortaWin32Aberta() override {
        if (abertura_->handles.fetch_sub(1) != 1) return;
        ::SetCommState(alca_.get(), &abertura_->dcb_original);
        ::SetCommTimeouts(alca_.get(), &abertura_->tempos_originais);
    }
    PortaWin32Aberta(const PortaWin32Aberta&) = delete;
    PortaWin32Aberta& operator=(const PortaWin32Aberta&) = delete;

    // The duplicate shares the open file: same settings, and the device stays open until both are
    // closed. Without overlapped I/O Windows runs one call at a time per open file, so a write may wait
    // for the reader's pending read, at most one read limit (50 ms).
    Resultado<std::unique_ptr<PortaSerial>> duplicar() override {
        HANDLE copia = nullptr;
        const HANDLE processo = ::GetCurrentProcess();
        if (!::DuplicateHandle(processo, alca_.get(), processo, &copia, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return erro_win32();
        abertura_->handles.fetch_add(1);
        return std::unique_ptr<PortaSerial>(
            std::make_unique<PortaWin32Aberta>(win32::Alca(copia), abertura_));
    }

    Resultado<std::size_t> ler(std::uint8_t* destino, std::size_t tamanho,
                               std::chrono::milliseconds limite) override {
        const DWORD ms = milissegundos(limite);
        if (auto pronto = ajustar([ms](COMMTIMEOUTS& t) { definir_leitura(t, ms); }); !pronto)
            return erro(pronto.erro());
        DWORD lidos = 0;
        const DWORD pedido = static_cast<DWORD>(std::min<std::size_t>(tamanho, MAXDWORD));
        if (!::ReadFile(alca_.get(), destino, pedido, &lidos, nullptr)) return erro_win32();
        // Nothing in time is a successful read of 0 bytes, and so is a device that went away for some
        // drivers (and Wine's, whose pulled device only times out); the port's status tells them apart.
        if (lidos == 0) {
            DWORD erros = 0;
            COMSTAT estado{};
            if (!::ClearCommError(alca_.get(), &erros, &estado)) return erro_win32();
        }
        return static_cast<std::size_t>(lidos);
    }

    Status escrever(const std::uint8_t* dados, std::size_t tamanho, const PrazoEscrita& prazo) override {
        const DWORD passo = milissegundos(PASSO_ESCRITA);
        if (auto pronto = ajustar([passo](COMMTIMEOUTS& t) { definir_escrita(t, passo); }); !pronto)
            return pronto;
        const auto fim = Relogio::now() + duracao(prazo, tamanho + na_fila(alca_.get()));
        while (tamanho > 0) {
            if (prazo.parar.stop_requested()) {
                ::PurgeComm(alca_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
                return erro(texto_erro_sistema(ERROR_OPERATION_ABORTED));
            }
            DWORD escritos = 0;
            const DWORD pedido = static_cast<DWORD>(std::min<std::size_t>(tamanho, MAXDWORD));
            if (!::WriteFile(alca_.get(), dados, pedido, &escritos, nullptr)) return erro_win32();
            // A WriteFile that timed out succeeds with what went out in its step.
            if (escritos == 0 && Relogio::now() >= fim) return erro(texto_erro_sistema(ERROR_TIMEOUT));
            dados += escritos;
            tamanho -= escritos;
        }
        return sucesso();
    }

    // Applies `mudar` to the device's timeouts; they are set again only when it changed them.
    template <class Mudanca>
    Status ajustar(Mudanca mudar) {
        Travado trava(abertura_->trava);
        COMMTIMEOUTS novos = abertura_->tempos;
        mudar(novos);
        if (iguais(novos, abertura_->tempos)) return sucesso();
        if (!::SetCommTimeouts(alca_.get(), &novos)) return erro_win32();
        abertura_->tempos = novos;
        return sucesso();
    }

    Resultado<SinaisEntrada> sinais(const SinaisSaida& pedido) override {
        const HANDLE alca = alca_.get();
        if (pedido.dtr && !::EscapeCommFunction(alca, *pedido.dtr ? SETDTR : CLRDTR)) return erro_win32();
        if (pedido.rts && !::EscapeCommFunction(alca, *pedido.rts ? SETRTS : CLRRTS)) return erro_win32();
        if (pedido.quebra && !::EscapeCommFunction(alca, *pedido.quebra ? SETBREAK : CLRBREAK))
            return erro_win32();
        DWORD linhas = 0;
        if (!::GetCommModemStatus(alca, &linhas)) return erro_win32();
        return SinaisEntrada{(linhas & MS_CTS_ON) != 0, (linhas & MS_DSR_ON) != 0, (linhas & MS_RLSD_ON) != 0,
                             (linhas & MS_RING_ON) != 0};
    }

    HANDLE alca() const { return alca_.get(); }

private:
    std::shared_ptr<Abertura> abertura_;
    win32::Alca alca_;
};

BYTE paridade_dcb(Paridade p) {
    switch (p) {
        case Paridade::par:
            return EVENPARITY;
        case Paridade::impar:
            return ODDPARITY;
        case Paridade::nenhuma:
            break;
    }
    return NOPARITY;
}

// Two stop bits after five data bits are one and a half on a UART (and so on Linux); the DCB refuses
// TWOSTOPBITS there and names that case apart.
BYTE parada_dcb(const Enquadramento& e) {
    if (e.bits_parada != 2) return ONESTOPBIT;
    return e.bits_dados == 5 ? ONE5STOPBITS : TWOSTOPBITS;
}

// At `velocidade`, framed as asked; no flow control but RTS/CTS when asked; DTR, and RTS without
// RTS/CTS, keep what the system has. Parity is made on the line but not checked (fParity off): the bytes
// stay opaque, as on Linux.
Status configurar(HANDLE alca, std::uint32_t velocidade, const Enquadramento& enquadramento) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(alca, &dcb)) return erro_win32();
    const bool rtscts = enquadramento.controle_fluxo == ControleFluxo::rtscts;
    dcb.BaudRate = velocidade;
    dcb.ByteSize = static_cast<BYTE>(enquadramento.bits_dados);
    dcb.Parity = paridade_dcb(enquadramento.paridade);
    dcb.StopBits = parada_dcb(enquadramento);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = rtscts ? TRUE : FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Handshake modes would let the driver drive the lines; "enabled" keeps them as they are.
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (rtscts)
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!::SetCommState(alca, &dcb)) return erro_win32();
    return sucesso();
}

// The limits every caller uses, set at the open so that the usual reads and writes change nothing.
constexpr DWORD LIMITE_INICIAL = 50;
static_assert(LIMITE_INICIAL == PASSO_ESCRITA.count());

Resultado<std::unique_ptr<PortaSerial>> abrir_win32(const std::string& nome, std::uint32_t velocidade,
                                                    const Enquadramento& enquadramento) {
    // The wide string would end at the NUL and name another device.
    if (nome.find('\0') != std::string::npos) return erro(texto_erro_sistema(ERROR_INVALID_NAME));
    // No sharing: a COM port is exclusive anyway, and a second open fails until every handle is closed.
    win32::Alca alca(::CreateFileW((L"\\\\.\\" + win32::largo(nome)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!alca) return erro_win32();
    auto abertura = std::make_shared<Abertura>();
    abertura->dcb_original.DCBlength = sizeof(DCB);
    if (!::GetCommState(alca.get(), &abertura->dcb_original) ||
        !::GetCommTimeouts(alca.get(), &abertura->tempos_originais))
        return erro_win32();
    // From here the handle puts the saved settings back when it goes, whatever fails next.
    auto porta = std::make_unique<PortaWin32Aberta>(std::move(alca), abertura);
    if (auto pronto = configurar(porta->alca(), velocidade, enquadramento); !pronto)
        return erro(pronto.erro());
    abertura->tempos = abertura->tempos_originais;
    definir_leitura(abertura->tempos, LIMITE_INICIAL);
    definir_escrita(abertura->tempos, LIMITE_INICIAL);
    if (!::SetCommTimeouts(porta->alca(), &abertura->tempos)) return erro_win32();
    return std::unique_ptr<PortaSerial>(std::move(porta));
}

InfoPorta para_info(PortaWin32 porta) {
    InfoPorta info;
    info.nome = std::move(porta.nome);
    if (porta.usb) {
        info.tipo = TipoPorta::usb;
        info.id_fabricante = porta.usb->fornecedor;
        info.id_produto = porta.usb->produto;
    }
    info.produto = std::move(porta.descricao);
    info.fabricante = std::move(porta.fabricante);
    return info;
}

class DispositivosWin32 final : public DispositivosSerial {
public:
    using DispositivosSerial::abrir;
    Resultado<std::unique_ptr<PortaSerial>> abrir(const std::string& nome, std::uint32_t velocidade,
                                                  const Enquadramento& enquadramento) override {
        return abrir_win32(nome, velocidade, enquadramento);
    }
    Resultado<std::vector<InfoPorta>> listar() override {
        auto portas = listar_portas_win32();
        if (!portas) return erro(portas.erro());
        std::vector<InfoPorta> infos;
        infos.reserve(portas->size());
        for (auto& porta : *portas) infos.push_back(para_info(std::move(porta)));
        return infos;
    }
};

}  // namespace

std::unique_ptr<DispositivosSerial> criar_dispositivos_serial() {
    return std::make_unique<DispositivosWin32>();
}

}  // namespace zozoza::plataforma
