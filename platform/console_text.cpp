#include "platform/console.h"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

void escape(std::string& out, const char* form, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, form, value);
    out += buf;
}

// The length of the valid UTF-8 sequence at the start of `s` (shortest form, no surrogate, at
// most U+10FFFF), or 0 when there is none; its code point in `cp`.
std::size_t utf8_sequence(std::string_view s, std::uint32_t& cp) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(0);
    std::size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || len > s.size()) return 0;
    cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    constexpr std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string console_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t cp = 0;
        std::size_t len = utf8_sequence(text, cp);
        if (len == 0) {
            escape(out, "\\x%02x", static_cast<unsigned char>(text[0]));
            len = 1;
        } else if ((cp < 0x20 && cp != '\t') || cp == 0x7F) {
            escape(out, "\\x%02x", cp);
        } else if (cp >= 0x80 && cp <= 0x9F) {
            escape(out, "\\u%04x", cp);
        } else {
            out.append(text.substr(0, len));
        }
        text.remove_prefix(len);
    }
    return out;
}

}  // namespace platform
