#pragma once
// CRC-32 (ISO-HDLC, the one zip and gzip use), continued over successive pieces.

#include <cstddef>
#include <cstdint>

namespace tl::zip {

// crc32_update(0, all bytes) is the value a zip header stores.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t len);

}  // namespace tl::zip
