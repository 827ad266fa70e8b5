#pragma once
// Who sent a request to the shell's schemes or its media server, from its headers: the page's own
// origins, or another (see request_from_page in page_origin.h).

#include <optional>
#include <string_view>

#include <libsoup/soup.h>

#include "page_origin.h"

namespace shell {

// A header's value; nothing when it is absent (or `headers` is null).
std::optional<std::string_view> header_value(SoupMessageHeaders* headers, const char* name);

struct RequestOrigin {
    bool from_page = false;
    // The Origin to echo in Access-Control-Allow-Origin: the request's own, when it is one of
    // the page's; null otherwise (no CORS header at all). Lives as long as `headers`.
    const char* allow = nullptr;
};

RequestOrigin request_origin(SoupMessageHeaders* headers, const LocalOrigins& origins);

}  // namespace shell
