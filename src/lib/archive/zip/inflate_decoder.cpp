// Deflate through ISA-L's inflate: several times zlib's speed on the same data, and extraction
// throughput is what the player waits for.
#include <isa-l/igzip_lib.h>

#include <limits>
#include <string>

#include "lib/archive/zip/decoder.h"
#include "lib/archive/zip/zip_errors.h"

namespace tl::zip {
namespace {

platform::Error inflate_error(int code) {
    switch (code) {
        case ISAL_INVALID_BLOCK: return invalid("corrupt deflate stream (invalid block)");
        case ISAL_INVALID_SYMBOL: return invalid("corrupt deflate stream (invalid symbol)");
        case ISAL_INVALID_LOOKBACK: return invalid("corrupt deflate stream (invalid distance)");
        default: return invalid("corrupt deflate stream (inflate error " + std::to_string(code) + ")");
    }
}

class InflateDecoder final : public Decoder {
public:
    InflateDecoder() {
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_DEFLATE;  // raw deflate; the entry reader keeps the CRC
    }

    platform::Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        if (m_state.block_state == ISAL_BLOCK_FINISH) return DecodeStep{0, 0, true};
        constexpr std::size_t max_chunk = std::numeric_limits<std::uint32_t>::max();
        m_state.next_in = const_cast<std::uint8_t*>(in.data());  // NOLINT: ISA-L never writes its input
        m_state.avail_in = static_cast<std::uint32_t>(std::min(in.size(), max_chunk));
        m_state.next_out = out.data();
        m_state.avail_out = static_cast<std::uint32_t>(std::min(out.size(), max_chunk));
        auto avail_in = m_state.avail_in;
        auto avail_out = m_state.avail_out;
        int rc = isal_inflate(&m_state);
        if (rc < 0) return inflate_error(rc);
        return DecodeStep{avail_in - m_state.avail_in, avail_out - m_state.avail_out,
                          m_state.block_state == ISAL_BLOCK_FINISH};
    }

private:
    inflate_state m_state{};
};

}  // namespace

platform::Result<std::unique_ptr<Decoder>> make_inflate_decoder() {
    return std::unique_ptr<Decoder>(std::make_unique<InflateDecoder>());
}

}  // namespace tl::zip
