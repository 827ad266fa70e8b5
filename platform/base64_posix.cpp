/*
 * Implements the base64 pair with OpenSSL's single-block EVP calls: each sizes its buffer up front
 * from the input length, then trims it to the length the call reports.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

namespace platform {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // Four characters for each started group of three bytes: 5 bytes give 4*((5+2)/3) = 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (!bytes.empty()) {
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_checked(std::string_view text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    if (text.empty()) return out;
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock cannot tell padding from zero bytes: it counts a padded group as three.
    std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    // For "QQ==", EVP_DecodeBlock reports 3 and pad is 2, so one byte is kept.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

}  // namespace platform
