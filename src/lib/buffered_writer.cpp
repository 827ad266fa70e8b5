#include "lib/buffered_writer.h"

#include <cstring>

namespace tl {

BufferedWriter::BufferedWriter(platform::OutputFile file, std::size_t capacity)
    : m_file(std::move(file)), m_buffer(new unsigned char[capacity]), m_capacity(capacity) {}

BufferedWriter::~BufferedWriter() { (void)flush(); }

shell::Result<void> BufferedWriter::write(const void* data, std::size_t len) {
    if (m_used + len > m_capacity) {
        if (auto r = flush(); !r) return r;
    }
    if (len >= m_capacity) return m_file.write_all(data, len);
    std::memcpy(m_buffer.get() + m_used, data, len);
    m_used += len;
    return {};
}

shell::Result<void> BufferedWriter::flush() {
    if (m_used == 0) return {};
    // A failed flush drops what it held, so the destructor never repeats a write that failed.
    std::size_t n = m_used;
    m_used = 0;
    return m_file.write_all(m_buffer.get(), n);
}

}  // namespace tl
