#pragma once
// What an archive is read from: a fixed-length run of bytes read at offsets. The file form is
// what extraction uses; the memory form serves tests and the fuzz target.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/result.h"

namespace tl::zip {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual platform::Result<std::uint64_t> size() const = 0;
    // Up to `len` bytes at `offset`; fewer near the end, 0 at or past the end.
    virtual platform::Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t len) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    platform::Result<std::uint64_t> size() const override { return m_bytes.size(); }
    platform::Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t len) const override {
        if (offset >= m_bytes.size()) return std::size_t{0};
        std::size_t n = std::min<std::uint64_t>(len, m_bytes.size() - offset);
        std::memcpy(buffer, m_bytes.data() + offset, n);
        return n;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

}  // namespace tl::zip
