// The remembered-terminal file: strict reading, compact writing, durable replacement.
#include "nucleo/terminal/lembrado.hpp"

#include <fstream>
#include <iostream>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/identidade.hpp"
#include "plataforma/arquivo.hpp"

namespace zozoza {
namespace {

using nlohmann::json;

// Refuses an object that names a member twice, which the DOM parser would silently collapse.
struct SemDuplicatas : nlohmann::json_sax<json> {
    std::vector<std::set<std::string>> chaves;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        chaves.emplace_back();
        return true;
    }
    bool key(string_t& k) override { return chaves.back().insert(k).second; }
    bool end_object() override {
        chaves.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

// Optional text member: absent or null is none; anything but a string makes the file unreadable.
bool ler_texto(const json& obj, const char* nome, std::optional<std::string>& destino) {
    auto it = obj.find(nome);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    destino = it->get<std::string>();
    return true;
}

std::string texto_json(const std::optional<std::string>& t) { return t ? json(*t).dump() : "null"; }

}  // namespace

std::optional<Lembrado> ler_lembrado(std::string_view texto) {
    // The parser would skip a byte-order mark; the file's form has none.
    if (texto.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // Valid JSON never holds a raw NUL byte, but the parser stops reading at one.
    if (texto.find('\0') != std::string_view::npos) return std::nullopt;
    SemDuplicatas sax;
    if (!json::sax_parse(texto, &sax, json::input_format_t::json, true)) return std::nullopt;
    auto obj = json::parse(texto, nullptr, false);
    if (!obj.is_object()) return std::nullopt;
    auto maximizado = obj.find("maximizado");
    if (maximizado == obj.end() || !maximizado->is_boolean()) return std::nullopt;
    Lembrado l;
    l.maximizado = maximizado->get<bool>();
    if (!ler_texto(obj, "restaurante", l.restaurante) || !ler_texto(obj, "terminal", l.terminal))
        return std::nullopt;
    return l;
}

std::string escrever_lembrado(const Lembrado& l) {
    try {
        return std::string("{\"maximizado\":") + (l.maximizado ? "true" : "false") +
               ",\"restaurante\":" + texto_json(l.restaurante) + ",\"terminal\":" + texto_json(l.terminal) +
               "}";
    } catch (const json::exception&) {
        return {};  // a name that is not valid UTF-8: an empty file reads back as nothing remembered
    }
}

std::optional<std::filesystem::path> caminho_lembrado(
    const std::optional<std::filesystem::path>& pasta_dados) {
    if (!pasta_dados) return std::nullopt;
    return *pasta_dados / std::string(IDENTIFICADOR) / "lembrado.json";
}

Lembrado carregar_lembrado(const std::optional<std::filesystem::path>& caminho) {
    if (!caminho) return {};
    std::error_code e;
    if (!std::filesystem::is_regular_file(*caminho, e)) return {};
    std::ifstream arquivo(*caminho, std::ios::binary);
    if (!arquivo) return {};
    // Read at most one byte past the limit, so a huge file costs nothing: the file may have grown since
    // any size check, so the read itself is what is bounded.
    std::string texto(LIMITE_ARQUIVO_LEMBRADO + 1, '\0');
    arquivo.read(texto.data(), static_cast<std::streamsize>(texto.size()));
    if (arquivo.bad()) return {};  // a read error: treated like a missing file
    texto.resize(static_cast<std::size_t>(arquivo.gcount()));
    if (texto.size() > LIMITE_ARQUIVO_LEMBRADO) return {};
    return ler_lembrado(texto).value_or(Lembrado{});
}

void salvar_lembrado(const std::optional<std::filesystem::path>& caminho, const Lembrado& lembrado) {
    if (!caminho) return;
    // The caller answers as if it had worked (the PDV web relies on that), so this line is the only trace.
    auto registrar = [&caminho](const std::string& motivo) {
        std::cerr << NOME << ": cannot write " << caminho->string() << ": " << motivo << std::endl;
    };
    if (auto pasta = plataforma::criar_pasta_privada(caminho->parent_path()); !pasta)
        return registrar(pasta.erro());
    if (auto gravado = plataforma::substituir_arquivo(*caminho, escrever_lembrado(lembrado)); !gravado)
        registrar(gravado.erro());
}

}  // namespace zozoza
