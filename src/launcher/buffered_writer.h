#pragma once
// A write buffer in front of a file, so the file receives few large writes.

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/files.h"
#include "shell/result.h"

namespace tl {

class BufferedWriter {
public:
    BufferedWriter(platform::OutputFile file, std::size_t capacity);
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;
    // Writes out what is still buffered (errors ignored), so a failed download leaves on disk
    // everything it received.
    ~BufferedWriter();

    // Copies `data` into the buffer. Data that does not fit in the free space makes the buffer
    // be written out first; data at least as large as the whole buffer goes straight to the file.
    shell::Result<void> write(std::string_view data);
    shell::Result<void> flush();
    // Flushes, then closes the file. Either error is reported, the flush's first.
    shell::Result<void> close();

private:
    platform::OutputFile m_file;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_used = 0;
};

}  // namespace tl
