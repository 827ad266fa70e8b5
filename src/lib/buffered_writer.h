#pragma once
// A write buffer in front of an output file: bytes gather until the buffer is full and go out
// in one system call; a write as large as the buffer goes straight to the file.

#include <cstddef>
#include <memory>

#include "platform/file_io.h"
#include "shell/result.h"

namespace tl {

class BufferedWriter {
public:
    BufferedWriter(platform::OutputFile file, std::size_t capacity);
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;
    // Writes out what is still buffered, ignoring a failure, then closes the file: a run that
    // stops early keeps every byte it had written.
    ~BufferedWriter();

    shell::Result<void> write(const void* data, std::size_t len);
    shell::Result<void> flush();

private:
    platform::OutputFile m_file;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_used = 0;
};

}  // namespace tl
