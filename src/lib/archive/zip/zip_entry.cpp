#include <algorithm>

#include "lib/archive/zip/crc32.h"
#include "lib/archive/zip/zip_archive.h"
#include "lib/archive/zip/zip_errors.h"

namespace tl::zip {
namespace {

// Compressed bytes are fetched in pieces of this size: large enough to bypass the archive's
// small buffer and keep system calls rare, small enough to be nothing beside the 1 MiB block.
constexpr std::size_t input_chunk = 128 * 1024;

}  // namespace

platform::Result<std::size_t> Entry::read(std::span<std::uint8_t> out) {
    if (m_done || out.empty()) return std::size_t{0};
    // One byte past the declared size is enough to know the entry lies, and asking the decoder
    // for no more keeps a bomb from being expanded any further.
    std::uint64_t room = m_size - m_produced;
    if (room < out.size()) out = out.first(static_cast<std::size_t>(room) + 1);
    auto n = m_decoder ? read_compressed(out) : read_stored(out);
    if (!n || *n == 0) return n;
    if (*n > room) return invalid("entry data is longer than its declared size");
    m_produced += *n;
    m_crc = crc32_update(m_crc, out.data(), *n);
    return n;
}

platform::Result<std::size_t> Entry::finish() {
    m_done = true;
    if (m_produced != m_size) return invalid("entry data is shorter than its declared size");
    if (m_crc != m_expected_crc) return platform::err(std::string(invalid_checksum));
    return std::size_t{0};
}

platform::Result<std::size_t> Entry::read_stored(std::span<std::uint8_t> out) {
    if (m_remaining == 0) return finish();
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_remaining));
    m_reader->seek(m_data_pos);
    auto n = m_reader->read(out.data(), want);
    if (!n) return n;
    if (*n == 0) return invalid("unexpected end of entry data");
    m_data_pos += *n;
    m_remaining -= *n;
    return n;
}

platform::Result<std::size_t> Entry::read_compressed(std::span<std::uint8_t> out) {
    for (;;) {
        if (m_stream_ended) return finish();
        if (m_pending.empty() && m_remaining > 0) {
            if (m_input.empty()) m_input.resize(input_chunk);
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(m_input.size(), m_remaining));
            m_reader->seek(m_data_pos);
            auto n = m_reader->read(m_input.data(), want);
            if (!n) return n;
            if (*n == 0) return invalid("unexpected end of entry data");
            m_data_pos += *n;
            m_remaining -= *n;
            m_pending = std::span<const std::uint8_t>(m_input.data(), *n);
        }
        bool input_final = m_remaining == 0;
        bool had_input = !m_pending.empty();

        auto step = m_decoder->decode(m_pending, out);
        if (!step) return platform::err(step.error());
        m_pending = m_pending.subspan(step->consumed);
        if (step->stream_end) {
            // Zstandard frames may follow one another; any other stream ends here, and bytes
            // after its end are ignored.
            bool more = !m_pending.empty() || !input_final;
            m_stream_ended = !(m_decoder->frames_may_follow() && more);
        }
        if (step->produced > 0) return step->produced;
        if (m_stream_ended) return finish();
        if (step->consumed == 0) {
            if (!had_input && input_final) return invalid("compressed data ends before its stream does");
            if (had_input) return invalid("compressed data does not advance its decoder");
        }
    }
}

}  // namespace tl::zip
