// The update-list reader on any body and Content-Type (first input line: the header value;
// the rest: the body). Decoding always gives valid UTF-8, and an accepted list written back as
// JSON reads again as the same list; a refused list names where it failed; an accepted one is
// valid JSON to an independent reader too, one array element per entry.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/text/text_encoding.h"
#include "launcher/update/update_list.h"
#include "platform/paths.h"

namespace {

bool valid_utf8(const std::string& s) { return platform::to_text(std::filesystem::path(s)) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    auto nl = input.find('\n');
    std::string content_type = nl == std::string::npos ? "" : input.substr(0, nl);
    std::string body = nl == std::string::npos ? input : input.substr(nl + 1);

    auto label = tl::charset_of_content_type(content_type).value_or("utf-8");
    std::string text = tl::decode_body(body, label);
    if (!valid_utf8(text)) __builtin_trap();

    auto list = tl::parse_update_list(text);
    if (!list) {
        if (list.error().find(" at line ") == std::string::npos) __builtin_trap();
        return 0;
    }
    try {
        auto plain = nlohmann::json::parse(text);
        if (!plain.is_array() || plain.size() != list->size()) __builtin_trap();
    } catch (const nlohmann::json::exception& e) {
        // JSON allows numbers beyond a double's range (in keys the list ignores); nlohmann does not.
        if (std::string(e.what()).find("number overflow") == std::string::npos) __builtin_trap();
    }
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : *list) {
        if (!valid_utf8(e.nome_atualizacao) || !valid_utf8(e.caminho) || !valid_utf8(e.url)) __builtin_trap();
        nlohmann::json o = {{"id", e.id}, {"nome_atualizacao", e.nome_atualizacao}, {"caminho", e.caminho},
                            {"url", e.url}};
        if (e.size) o["size"] = *e.size;
        out.push_back(o);
    }
    auto again = tl::parse_update_list(out.dump());
    if (!again || *again != *list) __builtin_trap();
    return 0;
}
