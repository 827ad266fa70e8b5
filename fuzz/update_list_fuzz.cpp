// The update list's decoding and strict reading on any body and label: decoding always gives
// valid UTF-8, and a list the reader accepts is valid JSON to an independent reader, an array
// with one element per entry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/text_encoding.h"
#include "launcher/update_list.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line picks the label, the rest is the body.
    auto nl = input.find('\n');
    std::string_view label = nl == std::string_view::npos ? "utf-8" : input.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? input : input.substr(nl + 1);

    auto text = tl::decode_body(body, label);
    if (platform::to_text(std::filesystem::path(text)) != text) __builtin_trap();

    auto list = tl::parse_update_list(text);
    if (!list) {
        if (list.error().find(" at line ") == std::string::npos) __builtin_trap();
        return 0;
    }
    nlohmann::json plain;
    try {
        plain = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // JSON allows numbers beyond a double's range (in keys the list ignores); nlohmann does not.
        if (std::string_view(e.what()).find("number overflow") != std::string_view::npos) return 0;
        __builtin_trap();
    }
    if (!plain.is_array() || plain.size() != list->size()) __builtin_trap();
    return 0;
}
