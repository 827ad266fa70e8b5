#include "page_origin.h"

#include <glib.h>

namespace shell {

std::optional<std::string> origin_of(std::string_view uri) {
    std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    std::optional<std::string> out;
    const char* host = g_uri_get_host(parsed);
    if (host && *host) {
        gchar* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
        gchar* lower_host = g_ascii_strdown(host, -1);
        out = std::string(scheme) + "://" + lower_host;
        if (int port = g_uri_get_port(parsed); port >= 0) *out += ":" + std::to_string(port);
        g_free(scheme);
        g_free(lower_host);
    }
    g_uri_unref(parsed);
    return out;
}

LocalOrigins local_origins(std::optional<std::string_view> dev_url) {
    LocalOrigins o{std::string(app_scheme) + "://" + std::string(local_host), std::nullopt};
    if (!dev_url) return o;
    // A dev URL that yields no origin leaves dev empty, so is_dev_page is then always false and
    // only the app origin counts as local.
    o.dev = origin_of(*dev_url);
    return o;
}

std::string script_pattern(std::string_view origin) {
    std::string text(origin);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return text + "/*";
    gchar* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    gchar* host = g_ascii_strdown(g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "", -1);
    std::string pattern = std::string(scheme) + "://" + host + "/*";
    g_free(scheme);
    g_free(host);
    g_uri_unref(parsed);
    return pattern;
}

namespace {

bool is_local_origin(const std::optional<std::string>& origin, const LocalOrigins& origins) {
    return origin && (*origin == origins.app || (origins.dev && *origin == *origins.dev));
}

}  // namespace

bool is_local_page(std::string_view page_uri, const LocalOrigins& origins) {
    return is_local_origin(origin_of(page_uri), origins);
}

bool is_dev_page(std::string_view page_uri, const LocalOrigins& origins) {
    auto origin = origin_of(page_uri);
    return origins.dev && origin && *origin == *origins.dev;
}

std::string refused_target(std::string_view uri) {
    if (auto origin = origin_of(uri)) return *origin;
    std::string text(uri);
    const char* scheme = g_uri_peek_scheme(text.c_str());  // lower case, interned; NULL when there is none
    return scheme ? std::string(scheme) + ":" : std::string("a malformed address");
}

bool request_from_page(std::optional<std::string_view> origin_header, std::optional<std::string_view> referer,
                       const LocalOrigins& origins) {
    // "Origin: null" (an opaque origin: a sandboxed frame, a data document) parses to nothing.
    if (origin_header) return is_local_origin(origin_of(*origin_header), origins);
    if (referer) return is_local_page(*referer, origins);
    // A request with neither header counts as from the page. A present Origin decides alone, even
    // when a Referer is also present.
    return true;
}

}  // namespace shell
