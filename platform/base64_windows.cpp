/*
 * Implements base64 with CryptoAPI: encoding asks for the needed size before converting, and
 * decoding writes straight into a buffer sized from the text length, then shrinks it to the
 * reported count.
 */
#include "platform/base64.h"

#include <windows.h>
#include <wincrypt.h>

namespace platform {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // Empty input returns before the size query; a failure in either conversion also returns an
    // empty string, indistinguishable from empty input.
    if (bytes.empty()) return {};
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &size))
        return {};
    std::string out(size, '\0');
    if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, out.data(), &size)) return {};
    out.resize(size);  // the second call counts without the terminating NUL
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_checked(std::string_view text) {
    // Three bytes per four characters is the most well-formed text can decode to. "QQ==" gets room
    // for 3, and size comes back as 1.
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    if (text.empty()) return out;
    DWORD size = static_cast<DWORD>(out.size());
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, out.data(), &size,
                              nullptr, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace platform
