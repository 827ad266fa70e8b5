/*
 * Checks base64 text strictly before handing it to the platform decoder. Encoding passes straight
 * through.
 */
#include "services/base64.h"

#include "platform/base64.h"

namespace shell::services {

namespace {
bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return platform::base64_encode(bytes); }

platform::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // The system codecs differ in what they tolerate (blanks, line breaks), so the form is
    // checked here.
    if (text.size() > 0x7fffffffu) return platform::err("invalid base64 data: too long");
    // The length check rules out truncated input before any scan. Empty text passes on to the
    // decoder.
    if (text.size() % 4 != 0) return platform::err("invalid base64 data: length is not a multiple of 4");
    std::size_t pad = 0;
    // Up to two trailing "=" are set aside from the alphabet check, and any "=" before them fails
    // it. For example, "ab=c" fails at position 2.
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i + pad < text.size(); ++i)
        if (!in_alphabet(text[i])) return platform::err("invalid base64 data at position " + std::to_string(i));
    auto bytes = platform::base64_decode_checked(text);
    if (!bytes) return platform::err("invalid base64 data");
    return std::move(*bytes);
}

}  // namespace shell::services
