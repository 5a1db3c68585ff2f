// A small program using the single-instance facility, started twice by the tests. The first start
// writes ZOZOZA_PRONTO once it holds the instance, then waits for a hand-over and writes what it got
// (working folder, then the arguments, one line each) to ZOZOZA_REGISTRO. A later start just hands over.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plataforma/instancia_unica.hpp"

int main(int argc, char** argv) {
    const wchar_t* pronto = ::_wgetenv(L"ZOZOZA_PRONTO");
    const wchar_t* registro = ::_wgetenv(L"ZOZOZA_REGISTRO");
    if (!pronto || !registro) return 2;
    HANDLE recebido = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::wstring destino = registro;
    const std::filesystem::path parcial = destino + L".parcial";
    auto instancia = zozoza::plataforma::reivindicar_instancia(
        "com.zozoza.pdv.teste", std::vector<std::string>(argv, argv + argc),
        [&](zozoza::plataforma::MensagemInstancia mensagem) {
            std::ofstream saida(parcial, std::ios::binary);
            saida << mensagem.pasta << "\n";
            for (const auto& a : mensagem.argumentos) saida << a << "\n";
            saida.close();
            ::MoveFileExW(parcial.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING);
            ::SetEvent(recebido);
        });
    if (instancia == zozoza::plataforma::Instancia::encaminhada) return 0;
    std::ofstream(std::filesystem::path(pronto)) << "primeira\n";
    return ::WaitForSingleObject(recebido, 30000) == WAIT_OBJECT_0 ? 0 : 3;
}
