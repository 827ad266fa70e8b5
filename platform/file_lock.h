#pragma once
// A lock on one byte of a file, for processes of one user to take turns at something: shared
// locks of a byte go together, an exclusive one stands alone. Each lock is an opening of its own,
// and two openings conflict as two processes would, also inside one process. The system gives the
// lock back when its holder closes it or ends, however it ends, so a crash leaves no stale lock
// behind; a process that the holder starts does not inherit it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/file_io.h"
#include "platform/result.h"

namespace platform {

class FileLock {
public:
    enum class Mode { shared, exclusive };

    // Takes the lock on the byte at `offset` of `path`, creating the file (never through a
    // link); nothing when another holder's lock stands in the way. The system's text when the
    // file cannot be opened.
    static platform::Result<std::optional<FileLock>> try_take(const std::filesystem::path& path, std::uint64_t offset = 0,
                                                              Mode mode = Mode::exclusive);

private:
    explicit FileLock(FileHandle handle) : m_handle(std::move(handle)) {}
    FileHandle m_handle;
};

}  // namespace platform
