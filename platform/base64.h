#pragma once
// Base64 (standard alphabet, padded) by the system's own codec: OpenSSL's on POSIX, CryptoAPI's
// on Windows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// `text` must already be well formed (alphabet, length a multiple of four, padding only at the
// end): the codecs differ in what else they tolerate. nullopt if the codec still refuses it.
std::optional<std::vector<std::uint8_t>> base64_decode_checked(std::string_view text);

}  // namespace platform
