/*
 * Gathers small writes in a fixed heap buffer and hands them to the output file in large pieces;
 * close flushes then closes, and the destructor flushes whatever is left.
 */
#include "launcher/buffered_writer.h"

#include <cstring>

namespace tl {

BufferedWriter::BufferedWriter(platform::OutputFile file, std::size_t capacity)
    : m_file(std::move(file)), m_buffer(new char[capacity]), m_capacity(capacity) {}

BufferedWriter::~BufferedWriter() { (void)flush(); }

shell::Result<void> BufferedWriter::write(std::string_view data) {
    if (data.empty()) return {};
    if (data.size() > m_capacity - m_used) {
        if (auto r = flush(); !r) return r;
    }
    // Whenever this branch is taken the buffer was just flushed. With capacity 8 and 6 bytes used,
    // a 5-byte write flushes and is then copied in, while a 10-byte write flushes and then goes
    // straight to the file.
    if (data.size() >= m_capacity) return m_file.write_all(data);
    std::memcpy(m_buffer.get() + m_used, data.data(), data.size());
    m_used += data.size();
    return {};
}

shell::Result<void> BufferedWriter::flush() {
    if (m_used == 0) return {};
    auto r = m_file.write_all({m_buffer.get(), m_used});
    // What was handed over is not retried: a failing disk would fail the same way again.
    m_used = 0;
    return r;
}

shell::Result<void> BufferedWriter::close() {
    auto flushed = flush();
    auto closed = m_file.close();
    if (!flushed) return flushed;
    return closed;
}

}  // namespace tl
