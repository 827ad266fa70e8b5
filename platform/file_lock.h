#pragma once
// An exclusive lock on a file, for processes of one user to take turns at something. The system
// gives the lock back when its holder closes it or ends, however it ends, so a crash leaves no
// stale lock behind; a process that the holder starts does not inherit it.

#include <filesystem>
#include <optional>
#include <utility>

#include "platform/file_io.h"
#include "shell/result.h"

namespace platform {

class FileLock {
public:
    // Takes the lock on `path`, creating the file (never through a link); nothing when another
    // holder has it. The system's text when the file cannot be opened.
    static shell::Result<std::optional<FileLock>> try_take(const std::filesystem::path& path);

private:
    explicit FileLock(FileHandle handle) : m_handle(std::move(handle)) {}
    FileHandle m_handle;
};

}  // namespace platform
