#pragma once
// Files and folders: metadata, a shared read-only file read at offsets, a created (truncated)
// file written in order, folder creation. Paths are UTF-8 text; failures carry the
// system's error text (its description and numeric code).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/result.h"

namespace platform {

struct FileInfo {
    std::uint64_t size = 0;  // the length the file system reports
    bool is_dir = false;
};

// Metadata with links followed.
platform::Result<FileInfo> file_info(const std::string& path);

// Creates the folder and every missing parent; an existing folder is fine. An empty text names
// the working directory, which always exists.
platform::Result<void> create_folders(const std::string& path);

// Owns one open file of the system and closes it when destroyed.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(std::intptr_t handle) : m_handle(handle) {}
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    std::intptr_t get() const { return m_handle; }

private:
    std::intptr_t m_handle = -1;
};

// A file opened for reading while other openers may read, write and delete it (FILE_SHARE_READ,
// FILE_SHARE_WRITE and FILE_SHARE_DELETE on Windows; POSIX shares always).
class InputFile {
public:
    static platform::Result<InputFile> open(const std::string& path);

    platform::Result<std::uint64_t> size() const;
    // Reads up to `len` bytes at `offset`; fewer near the end, 0 at or past the end.
    platform::Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t len) const;

private:
    explicit InputFile(FileHandle handle) : m_handle(std::move(handle)) {}
    FileHandle m_handle;
};

// A file created for writing, truncated when it exists.
class OutputFile {
public:
    static platform::Result<OutputFile> create(const std::string& path);

    OutputFile(OutputFile&&) noexcept = default;
    OutputFile& operator=(OutputFile&&) = delete;
    // Gives back room set aside and not written, so a file closed early takes only its length.
    ~OutputFile();

    // Writes all `len` bytes or fails.
    platform::Result<void> write_all(const void* data, std::size_t len);
    // Forces what was written to the disk (fsync; FlushFileBuffers on Windows).
    platform::Result<void> flush_to_disk();
    // Asks the file system to set room aside for `len` bytes without changing the file's
    // length, so later writes need not find room one by one. Only a hint: a refusal (no space,
    // no support) changes nothing, and room taken before a refusal part-way is given back.
    void reserve(std::uint64_t len);

private:
    friend class Folder;
    friend class Replacement;
    friend class FlushBatch;
    explicit OutputFile(FileHandle handle) : m_handle(std::move(handle)) {}
    FileHandle m_handle;
    bool m_reserved = false;
};

}  // namespace platform
