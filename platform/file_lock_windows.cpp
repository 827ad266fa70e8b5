/*
 * Takes a one-byte lock at a chosen offset of a file, creating the file when it is missing, and
 * returns a FileLock that owns the open handle; a lock already held elsewhere gives an empty
 * optional instead of an error.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace platform {

platform::Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path, std::uint64_t offset,
                                                         Mode mode) {
    auto name = wide::api_path(path);
    if (!name) return platform::err(name.error());
    // Not inheritable (no security attributes), so a started program never holds it.
    HANDLE h = CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return platform::err(wide::last_error_text());
    FileHandle handle(reinterpret_cast<std::intptr_t>(h));
    OVERLAPPED at{};
    // The 64-bit offset is split into 32-bit halves: offset 0x100000005 gives Offset 5 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == Mode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    // Locks exactly one byte (length low 1, high 0) at that offset; LOCKFILE_FAIL_IMMEDIATELY
    // makes a conflict return at once with ERROR_LOCK_VIOLATION instead of waiting.
    if (!LockFileEx(h, flags, 0, 1, 0, &at)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
        return platform::err(wide::last_error_text());
    }
    // The handle moves into the FileLock, so the lock is held as long as that handle stays open.
    return std::optional<FileLock>(FileLock(std::move(handle)));
}

}  // namespace platform
