#pragma once
// Bytes on the bridge travel as base64 text (standard alphabet, padded).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace shell::services {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict: only the standard alphabet, length a multiple of four, padding only at the end.
platform::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace shell::services
