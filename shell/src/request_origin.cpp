/*
 * Reads the Origin and Referer headers from a soup header set and turns them into the page check.
 * It also gives the Origin value to echo back, which points into soup's header storage.
 */
#include "request_origin.h"

namespace shell {

std::optional<std::string_view> header_value(SoupMessageHeaders* headers, const char* name) {
    const char* v = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return v ? std::optional<std::string_view>(v) : std::nullopt;
}

RequestOrigin request_origin(SoupMessageHeaders* headers, const LocalOrigins& origins) {
    auto origin = header_value(headers, "Origin");
    RequestOrigin r;
    r.from_page = request_from_page(origin, header_value(headers, "Referer"), origins);
    if (r.from_page && origin) r.allow = origin->data();  // soup's own NUL-terminated copy
    return r;
}

}  // namespace shell
