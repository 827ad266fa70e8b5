#include "page_json.h"

namespace shell {

platform::Result<nlohmann::json> parse_page_json(std::string_view text, std::string_view what) {
    using nlohmann::json;
    bool too_deep = false;
    // The library's parser keeps its own stack, so a deep text costs memory, not call depth; the
    // callback sees each container's depth as it opens and drops what lies past the limit.
    auto parsed = json::parse(
        text,
        [&](int depth, json::parse_event_t event, json&) {
            bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
            if (opens && depth >= max_json_depth) too_deep = true;
            return !too_deep;
        },
        false);
    if (too_deep) return platform::err(std::string(what) + " nested deeper than " + std::to_string(max_json_depth) + " levels");
    if (parsed.is_discarded()) return platform::err("malformed " + std::string(what));
    return parsed;
}

}  // namespace shell
