#pragma once
// Windows only, shared by files_windows.cpp and file_io_windows.cpp: the opening rules and
// metadata of the file system. Not part of the platform interface.

#include <cstddef>
#include <filesystem>

#include "platform/file_io.h"
#include "shell/result.h"

namespace platform::win {

// Metadata with links followed.
shell::Result<FileInfo> metadata(const std::filesystem::path& p);

// Opens for writing, shared for reading, writing and deletion. `disposition` is CREATE_ALWAYS
// (created, or truncated when it exists) or CREATE_NEW (fails when it exists).
shell::Result<FileHandle> open_for_writing(const std::filesystem::path& p, unsigned long disposition);

// Writes all `len` bytes at the handle's position or fails.
shell::Result<void> write_all(const FileHandle& file, const void* data, std::size_t len);

}  // namespace platform::win
