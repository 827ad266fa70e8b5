/*
 * Serves reads from a ByteSource at a moving position through one buffer holding a single window
 * of the source. read copies at most what is left in that window, so a caller that needs a full
 * count uses read_exact, which loops until it has it.
 */
#include "lib/archive/zip/buffered_reader.h"

#include <algorithm>
#include <cstring>

#include "lib/archive/zip/zip_errors.h"

namespace tl::zip {

BufferedReader::BufferedReader(const ByteSource& source, std::size_t capacity)
    : m_source(source), m_buffer(new std::uint8_t[capacity]), m_capacity(capacity) {}

platform::Result<std::size_t> BufferedReader::read(void* out, std::size_t len) {
    if (len == 0) return std::size_t{0};
    bool buffered = m_pos >= m_buffer_start && m_pos < m_buffer_start + m_filled;
    if (!buffered) {
        // Outside the window, a read this large goes straight into the caller's memory and leaves
        // the old window as it was.
        if (len >= m_capacity) {
            auto n = m_source.read_at(m_pos, out, len);
            if (!n) return n;
            m_pos += *n;
            return n;
        }
        auto n = m_source.read_at(m_pos, m_buffer.get(), m_capacity);
        if (!n) return n;
        m_buffer_start = m_pos;
        m_filled = *n;
        // At the end of the source the window is empty and the read yields 0.
        if (m_filled == 0) return std::size_t{0};
    }
    auto offset = static_cast<std::size_t>(m_pos - m_buffer_start);
    std::size_t n = std::min(len, m_filled - offset);
    std::memcpy(out, m_buffer.get() + offset, n);
    m_pos += n;
    return n;
}

platform::Result<void> BufferedReader::read_exact(void* out, std::size_t len) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (len > 0) {
        auto n = read(p, len);
        if (!n) return platform::err(n.error());
        if (*n == 0) return invalid("unexpected end of file");
        p += *n;
        len -= *n;
    }
    return {};
}

}  // namespace tl::zip
