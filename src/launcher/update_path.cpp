/*
 * Makes a list's caminho a relative path: Unicode White_Space is trimmed at both ends by ICU
 * code-point tests, every backslash becomes a slash and leading slashes are dropped, then an empty
 * result or one that platform::stays_inside rejects is refused.
 */
#include "launcher/update_path.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/relative_path.h"

namespace tl {
namespace {

// Byte length of the white space (the Unicode White_Space property) at the start of `s`, or
// at its end when `from_end`.
std::size_t white_space_run(std::string_view s, bool from_end) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto n = static_cast<std::int32_t>(s.size());
    std::int32_t i = from_end ? n : 0;
    for (;;) {
        std::int32_t before = i;
        UChar32 c = 0;
        if (from_end) {
            if (i == 0) break;
            U8_PREV(p, 0, i, c);
        } else {
            if (i == n) break;
            U8_NEXT(p, i, n, c);
        }
        // A negative c marks an ill-formed UTF-8 sequence; the run stops there and i goes back, so
        // such bytes are kept rather than trimmed.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            i = before;
            break;
        }
    }
    return static_cast<std::size_t>(from_end ? n - i : i);
}

}  // namespace

shell::Result<std::string> update_relative_path(std::string_view caminho, platform::PathStyle style) {
    caminho.remove_prefix(white_space_run(caminho, false));
    caminho.remove_suffix(white_space_run(caminho, true));
    std::string rel(caminho);
    for (auto& c : rel)
        if (c == '\\') c = '/';
    // For example " \\dir\\f.pak " becomes "dir/f.pak"; a text of only slashes becomes empty.
    rel.erase(0, rel.find_first_not_of('/') == std::string::npos ? rel.size() : rel.find_first_not_of('/'));
    if (rel.empty()) return shell::err("caminho vazio");
    if (!platform::stays_inside(rel, style)) return shell::err("caminho inválido");
    return rel;
}

}  // namespace tl
