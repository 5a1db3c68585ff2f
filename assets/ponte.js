// The page side of the command bridge, injected at document start into every frame of every page:
// window.zozoza.invocar(comando, argumentos) → Promise of the command's JSON result, rejected with the
// error string itself. The program learns the caller's origin from the engine, not from this script.
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "zozoza")) return;

  // Only the top page prints: a frame (an ad, a widget) would open the Print window over the PDV web.
  if (window !== window.top) {
    Object.defineProperty(window, "print", { value: () => {}, writable: false, configurable: false });
  }

  // Kept from before any page script runs, so a page replacing fetch does not break the bridge.
  const enviar = window.fetch.bind(window);

  // A typed array among the arguments (a Uint8Array from an encoder or a stream) goes as the array of
  // its numbers, which JSON would otherwise turn into an object of indices; values that are not bytes
  // are refused by the program. Only the arguments themselves, so other calls pay nothing.
  function preparar(argumentos) {
    if (argumentos === undefined) return {};
    if (argumentos === null || typeof argumentos !== "object") return argumentos;
    let copia = null;
    for (const chave of Object.keys(argumentos)) {
      const valor = argumentos[chave];
      if (ArrayBuffer.isView(valor) && !(valor instanceof DataView)) {
        copia = copia || Object.assign({}, argumentos);
        copia[chave] = Array.from(valor);
      }
    }
    return copia || argumentos;
  }

  async function invocar(comando, argumentos) {
    let resposta, texto;
    try {
      resposta = await enviar("zozoza-ponte://invocar/" + encodeURIComponent(comando), {
        method: "POST",
        // A form can post a text body to this address too, but never with this type: the bridge
        // answers only requests that carry it, so a form submission or navigation runs nothing.
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(preparar(argumentos)),
      });
      texto = await resposta.text();
    } catch (falha) {
      throw "falha na ponte de comandos: " + String((falha && falha.message) || falha);
    }
    let valor;
    try {
      valor = JSON.parse(texto);
    } catch {
      throw resposta.ok ? "resposta inválida da ponte de comandos" : texto;
    }
    if (resposta.ok) return valor;
    throw valor;
  }

  Object.defineProperty(window, "zozoza", {
    value: Object.freeze({ invocar }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
