/*
 * Pure text rules for paths, with no file system access. The style argument picks the separators,
 * so the Windows rules also run and are tested on POSIX. join and text_below build and compare
 * path texts, check_path_text screens outside text, and utf8_lossy makes bytes showable.
 */
#include "platform/paths.h"

namespace platform {

namespace {
// Windows accepts both slashes; POSIX only "/".
bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool is_bare_drive(std::string_view t) {
    return t.size() == 2 && t[1] == ':' && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'));
}
}  // namespace

std::string join(std::string_view folder, std::string_view name, PathStyle style) {
    std::string out(folder);
    if (out.empty()) return std::string(name);
    // join("C:", "x", windows) gives "C:x", and join("a/", "b", posix) gives "a/b" with no second
    // slash.
    bool needs_sep = !is_separator(out.back(), style) && !(style == PathStyle::windows && is_bare_drive(out));
    if (needs_sep) out += style == PathStyle::windows ? '\\' : '/';
    out += name;
    return out;
}

std::optional<std::string> text_below(std::string_view path, std::string_view root, PathStyle style) {
    if (root.empty() || !path.starts_with(root)) return std::nullopt;
    std::string_view rest = path.substr(root.size());
    // The match must end at a separator: root "/a" with path "/ab" leaves "b", and neither side is
    // a separator, so nothing is returned. "/a/b" leaves "/b", stripped to "b".
    if (!rest.empty() && !is_separator(root.back(), style) && !is_separator(rest.front(), style)) return std::nullopt;
    while (!rest.empty() && is_separator(rest.front(), style)) rest.remove_prefix(1);
    return std::string(rest);
}

platform::Result<void> check_path_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return platform::err("path contains a NUL character");
    return {};
}

std::string utf8_lossy(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        auto c = static_cast<unsigned char>(raw[i]);
        // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A stray
        // continuation byte or 0xF8 and above gives 0, which is invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = len != 0 && i + len <= raw.size();
        for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(raw[i + k]) >> 6) == 0x2;
        if (valid && len > 1) {
            // Reject overlong forms, surrogates and values past U+10FFFF.
            unsigned cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3F);
            // C0 80 decodes to 0, below the 0x80 a two-byte form needs, so it is rejected as
            // overlong.
            static constexpr unsigned min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= min_for_len[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (valid) {
            out.append(raw, i, len);
            i += len;
        } else {
            // Only the lead byte is replaced before the scan resumes, so a valid sequence right
            // after a bad byte is still kept.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace platform
