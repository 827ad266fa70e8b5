/*
 * Puts libbz2's decompressor behind the Decoder interface for zip method 12. make_bzip2_decoder
 * builds it through make_initialised, which runs init before handing it out. decode then passes
 * each input and output span to one BZ2_bzDecompress call and reports how far each advanced.
 */
#include <bzlib.h>

#include <algorithm>
#include <limits>
#include <string>

#include "lib/archive/zip/decoder.h"
#include "lib/archive/zip/zip_errors.h"

namespace tl::zip {
namespace {

platform::Error bzip2_error(int code) {
    switch (code) {
        case BZ_DATA_ERROR: return invalid("corrupt bzip2 stream");
        case BZ_DATA_ERROR_MAGIC: return invalid("corrupt bzip2 stream (bad signature)");
        // Only a memory failure is reported without the invalid-archive wording, since it says
        // nothing about the data.
        case BZ_MEM_ERROR: return platform::err("out of memory for the bzip2 decoder");
        default: return invalid("corrupt bzip2 stream (bzip2 error " + std::to_string(code) + ")");
    }
}

class Bzip2Decoder final : public Decoder {
public:
    Bzip2Decoder() = default;
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
    // The library state is released only when init succeeded; copying is deleted so that it is
    // released exactly once.
    ~Bzip2Decoder() override {
        if (m_open) BZ2_bzDecompressEnd(&m_stream);
    }

    platform::Result<void> init() {
        int rc = BZ2_bzDecompressInit(&m_stream, 0, 0);
        if (rc != BZ_OK) return bzip2_error(rc);
        m_open = true;
        return {};
    }

    platform::Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        // Once the stream has ended, further calls consume nothing and keep reporting the end.
        if (m_ended) return DecodeStep{0, 0, true};
        constexpr std::size_t max_chunk = std::numeric_limits<unsigned>::max();
        m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));  // NOLINT: bzip2 never writes its input
        // Lengths are clamped to the library's unsigned counters; the part not consumed stays with
        // the caller for the next call.
        m_stream.avail_in = static_cast<unsigned>(std::min(in.size(), max_chunk));
        m_stream.next_out = reinterpret_cast<char*>(out.data());
        m_stream.avail_out = static_cast<unsigned>(std::min(out.size(), max_chunk));
        auto avail_in = m_stream.avail_in;
        auto avail_out = m_stream.avail_out;
        int rc = BZ2_bzDecompress(&m_stream);
        if (rc != BZ_OK && rc != BZ_STREAM_END) return bzip2_error(rc);
        m_ended = rc == BZ_STREAM_END;
        return DecodeStep{avail_in - m_stream.avail_in, avail_out - m_stream.avail_out, m_ended};
    }

private:
    bz_stream m_stream{};
    bool m_open = false;
    bool m_ended = false;
};

}  // namespace

platform::Result<std::unique_ptr<Decoder>> make_bzip2_decoder() {
    return make_initialised<Bzip2Decoder>();
}

}  // namespace tl::zip
