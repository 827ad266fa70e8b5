// Zstandard entries (method 93). Debian's libzstd also reads the legacy frame formats it was
// built with (v0.5 to v0.7), through the same streaming call.
#include <zstd.h>
#include <zstd_errors.h>

#include <string>

#include "lib/archive/zip/decoder.h"
#include "lib/archive/zip/zip_errors.h"

namespace tl::zip {
namespace {

platform::Error zstd_error(std::size_t code) {
    if (ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation)
        return platform::err("out of memory for the Zstandard decoder");
    return invalid(std::string("corrupt Zstandard stream (") + ZSTD_getErrorName(code) + ")");
}

class ZstdDecoder final : public Decoder {
public:
    ZstdDecoder() = default;
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;
    ~ZstdDecoder() override { ZSTD_freeDStream(m_stream); }

    platform::Result<void> init() {
        // The library's default window limit (128 MiB) stays: it bounds what a frame may demand.
        m_stream = ZSTD_createDStream();
        if (m_stream == nullptr) return platform::err("out of memory for the Zstandard decoder");
        return {};
    }

    platform::Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        std::size_t rc = ZSTD_decompressStream(m_stream, &output, &input);
        if (ZSTD_isError(rc)) return zstd_error(rc);
        return DecodeStep{input.pos, output.pos, rc == 0};
    }

    bool frames_may_follow() const override { return true; }

private:
    ZSTD_DStream* m_stream = nullptr;
};

}  // namespace

platform::Result<std::unique_ptr<Decoder>> make_zstd_decoder() {
    return make_initialised<ZstdDecoder>();
}

}  // namespace tl::zip
