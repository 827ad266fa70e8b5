#pragma once
// File operations whose exact behaviour matters to the launcher (which kinds of entry they act
// on, the error text they give).

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace platform {

// Whether the file system reports metadata for the path (following links): an entry of any
// kind counts, a folder too.
bool path_exists(const std::filesystem::path& p);

// Deletes a file; fails on a folder (unlike std::filesystem::remove, which also takes an empty
// one). The error is the system's text.
shell::Result<void> remove_file(const std::filesystem::path& p);

// A file open for writing, unbuffered: every write goes to the system. Move-only; closed
// (errors ignored) when dropped.
class OutputFile {
public:
    // Creates the file, or truncates it when it exists. Other handles may still read, write or
    // delete it meanwhile (on Windows the share flags say so; POSIX allows it anyway).
    static shell::Result<OutputFile> create(const std::filesystem::path& p);

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool is_open() const { return m_fd >= 0; }
    // Writes all of `data`, retrying short writes; the system's text on failure.
    shell::Result<void> write_all(std::string_view data);
    shell::Result<void> close();

private:
    explicit OutputFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Replaces the whole content of the file with `data` (creating it); the system's text on failure.
shell::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data);

}  // namespace platform
