#include "lib/archive/zip/crc32.h"

#include <isa-l/crc.h>

namespace tl::zip {

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t len) {
    // ISA-L's folding kernel runs several times faster than zlib's table loop.
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), static_cast<std::uint64_t>(len));
}

}  // namespace tl::zip
