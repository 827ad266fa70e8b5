#pragma once
// Files and folders: metadata, a shared read-only file read at offsets, a created (truncated)
// file written in order, folder creation and removal. Paths are UTF-8 text; failures carry the
// system's error text (its description and numeric code).

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/result.h"

namespace platform {

struct FileInfo {
    std::uint64_t size = 0;  // the length the file system reports
    bool is_dir = false;
};

// Metadata with links followed.
shell::Result<FileInfo> file_info(const std::string& path);

// Creates the folder and every missing parent; an existing folder is fine. An empty text names
// the working directory, which always exists.
shell::Result<void> create_folders(const std::string& path);

// Removes one file (not a folder).
shell::Result<void> remove_file(const std::string& path);

// A file opened for reading while other openers may read, write and delete it (FILE_SHARE_READ,
// FILE_SHARE_WRITE and FILE_SHARE_DELETE on Windows; POSIX shares always).
class InputFile {
public:
    static shell::Result<InputFile> open(const std::string& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    shell::Result<std::uint64_t> size() const;
    // Reads up to `len` bytes at `offset`; fewer near the end, 0 at or past the end.
    shell::Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t len) const;

private:
    explicit InputFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = -1;
};

// A file created for writing, truncated when it exists. Closing happens on destruction.
class OutputFile {
public:
    static shell::Result<OutputFile> create(const std::string& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all `len` bytes or fails.
    shell::Result<void> write_all(const void* data, std::size_t len);

private:
    explicit OutputFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = -1;
};

}  // namespace platform
