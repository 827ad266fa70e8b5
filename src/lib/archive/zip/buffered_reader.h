#pragma once
// A buffered, seekable reader over a ByteSource. Small reads (headers, names) are served from
// one buffer; a read at least as large as the buffer bypasses it, so bulk entry data is never
// copied twice.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lib/archive/zip/byte_source.h"

namespace tl::zip {

class BufferedReader {
public:
    static constexpr std::size_t default_capacity = 8 * 1024;

    explicit BufferedReader(const ByteSource& source, std::size_t capacity = default_capacity);

    std::uint64_t position() const { return m_pos; }
    // Moves the read position; the buffered bytes stay when the new position lies among them.
    void seek(std::uint64_t pos) { m_pos = pos; }

    // Up to `len` bytes from the position; 0 only at the end of the source.
    platform::Result<std::size_t> read(void* out, std::size_t len);
    // Exactly `len` bytes, or "invalid Zip archive: unexpected end of file".
    platform::Result<void> read_exact(void* out, std::size_t len);

private:
    const ByteSource& m_source;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity;
    std::uint64_t m_buffer_start = 0;  // source offset of m_buffer[0]
    std::size_t m_filled = 0;          // valid bytes in m_buffer
    std::uint64_t m_pos = 0;
};

}  // namespace tl::zip
