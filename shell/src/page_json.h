#pragma once
// Reading JSON that comes from the page. Its nesting is bounded like the back end's readers, so
// no later step that walks a value recursively (dump, the page's own parser at delivery) can run
// out of stack on it.

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace shell {

inline constexpr int max_json_depth = 128;  // arrays and objects, counted from the outermost

// The value of `text`; an error naming `what` when it is not JSON or nests deeper than
// max_json_depth. The caller bounds the size.
platform::Result<nlohmann::json> parse_page_json(std::string_view text, std::string_view what);

}  // namespace shell
