#pragma once
// Decompressors for the entry methods other than stored. Each maps its library's codes to the
// reader's texts in one function of its own file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/result.h"

namespace tl::zip {

struct DecodeStep {
    std::size_t consumed = 0;  // input bytes taken
    std::size_t produced = 0;  // output bytes placed
    bool stream_end = false;   // the compressed stream (or, for Zstandard, a frame) has ended
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual platform::Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) = 0;
    // Zstandard data may hold several frames one after another.
    virtual bool frames_may_follow() const { return false; }
};

// A decoder whose library state is set up by its init().
template <typename D>
platform::Result<std::unique_ptr<Decoder>> make_initialised() {
    auto d = std::make_unique<D>();
    if (auto r = d->init(); !r) return platform::err(r.error());
    return std::unique_ptr<Decoder>(std::move(d));
}

platform::Result<std::unique_ptr<Decoder>> make_inflate_decoder();
platform::Result<std::unique_ptr<Decoder>> make_bzip2_decoder();
platform::Result<std::unique_ptr<Decoder>> make_zstd_decoder();

}  // namespace tl::zip
