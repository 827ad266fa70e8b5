/*
 * Percent-decodes URL paths with GLib into asset-table keys or absolute local file paths. Both go
 * through unescape, so a bad escape or an encoded NUL yields nothing rather than a string.
 */
#include "asset_path.h"

#include <glib.h>

namespace shell {

namespace {

std::optional<std::string> unescape(std::string_view text) {
    std::string in(text);
    gchar* out = g_uri_unescape_string(in.c_str(), nullptr);  // NULL on a bad escape or %00
    if (!out) return std::nullopt;
    std::string s(out);
    g_free(out);
    return s;
}

}  // namespace

std::optional<std::string> asset_key(std::string_view url_path) {
    auto key = unescape(url_path);
    if (!key) return std::nullopt;
    // Checked after decoding, so "%2F" also maps to "/index.html".
    if (key->empty() || *key == "/") return std::string("/index.html");
    return key;
}

std::optional<std::filesystem::path> local_file_path(std::string_view url_path) {
    if (!url_path.starts_with('/')) return std::nullopt;
    // "/%2Fhome%2Fa.mp4" names "/home/a.mp4"; "/home/a.mp4" names itself.
    auto inner = unescape(url_path.substr(1));
    if (!inner) return std::nullopt;
    std::filesystem::path p(*inner);
    // For "/home/a.mp4" the inner text "home/a.mp4" is relative, so the whole path is decoded
    // instead.
    if (!p.is_absolute()) {
        auto whole = unescape(url_path);
        if (!whole) return std::nullopt;
        p = *whole;
    }
    if (!p.is_absolute()) return std::nullopt;
    return p.lexically_normal();
}

}  // namespace shell
