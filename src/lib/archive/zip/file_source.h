/*
 * Adapts an owned platform::InputFile to ByteSource: the size and each read at an offset are
 * passed straight to the file.
 */
#pragma once
// An archive read from a file on disk.

#include "lib/archive/zip/byte_source.h"
#include "platform/file_io.h"

namespace tl::zip {

class FileSource final : public ByteSource {
public:
    explicit FileSource(platform::InputFile file) : m_file(std::move(file)) {}

    platform::Result<std::uint64_t> size() const override { return m_file.size(); }
    platform::Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t len) const override {
        return m_file.read_at(offset, buffer, len);
    }

private:
    platform::InputFile m_file;
};

}  // namespace tl::zip
