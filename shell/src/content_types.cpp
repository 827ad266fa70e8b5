/*
 * Maps a file path to a content type by its last extension, matched case-insensitively against a
 * fixed table, with application/octet-stream for anything unknown.
 */
#include "content_types.h"

#include <array>
#include <utility>

namespace shell {

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
        {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
        {"map", "application/json"},  {"svg", "image/svg+xml"},      {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
        {"webp", "image/webp"},       {"ico", "image/x-icon"},       {"mp4", "video/mp4"},
        {"webm", "video/webm"},       {"mp3", "audio/mpeg"},         {"ogg", "audio/ogg"},
        {"wav", "audio/wav"},         {"woff", "font/woff"},         {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"txt", "text/plain"},         {"wasm", "application/wasm"},
    }};
    // Only the last path segment is searched for a dot, so "v1.2/readme" has no extension and
    // "/a/App.JS" gives "JS".
    auto slash = path.find_last_of("/\\");
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A name ending in a dot has no extension; ".bashrc" yields "bashrc", which the table lacks,
    // so it also ends as octet-stream.
    if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
    auto ext = name.substr(dot + 1);
    for (const auto& [e, type] : types) {
        if (e.size() != ext.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < e.size() && same; ++i) {
            char c = ext[i];
            // Only ASCII A-Z is lowered, so "JS" matches "js" while any other byte must match
            // exactly.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == e[i];
        }
        if (same) return type;
    }
    return "application/octet-stream";
}

}  // namespace shell
