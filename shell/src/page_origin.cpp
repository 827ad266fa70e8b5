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
    if (dev_url) o.dev = origin_of(*dev_url);
    return o;
}

bool is_local_page(std::string_view page_uri, const LocalOrigins& origins) {
    auto origin = origin_of(page_uri);
    if (!origin) return false;
    return *origin == origins.app || (origins.dev && *origin == *origins.dev);
}

}  // namespace shell
