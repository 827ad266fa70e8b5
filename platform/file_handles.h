#pragma once
// Windows only, shared by files_windows.cpp, file_io_windows.cpp and placed_files_windows.cpp:
// the opening rules and metadata of the file system, and the calls that flush files. Not part of
// the platform interface.

#include <cstddef>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/result.h"

namespace platform::win {

// Metadata with links followed.
platform::Result<FileInfo> metadata(const std::filesystem::path& p);

// Opens for writing, shared for reading, writing and deletion. `disposition` is CREATE_ALWAYS
// (created, or truncated when it exists) or CREATE_NEW (fails when it exists).
platform::Result<FileHandle> open_for_writing(const std::filesystem::path& p, unsigned long disposition);

// Writes all `len` bytes at the handle's position or fails.
platform::Result<void> write_all(const FileHandle& file, const void* data, std::size_t len);

// Gives the file `from` the name `to` in one replacing step. `open_from`, when given, is `from`
// opened with DELETE access: it is renamed through the handle with POSIX semantics where the
// system offers that (Windows 10 1607 and later on NTFS), so a reader holding the target with
// FILE_SHARE_DELETE does not stop it; it is closed before any other way is tried. Otherwise
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), retried for a short while
// another opener (a scanner, an indexer) holds the target.
platform::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                        FileHandle* open_from = nullptr);

// The two calls that make placed files durable (platform/placed_files.h), which a test may replace
// inside its own process (tests/windows/durable_flush_test.cpp) to see their order and to take
// the batched way where the system lacks the first (Wine 8). Nothing outside the process
// reaches them.
struct DeviceFlushCalls {
    // Writes a file's data and metadata out of the cache without making the device empty its
    // own cache (NtFlushBuffersFileEx, FLUSH_FLAGS_NO_SYNC); gives the NTSTATUS. Null where the
    // system lacks it: each file is then flushed whole.
    long (*write_out)(void* file);
    // FlushFileBuffers: the file, then the device's whole cache; false with GetLastError set.
    bool (*flush)(void* file);
};
// From then on `calls` (which the caller keeps) serve every flush, or the system's own again
// when it is null.
void set_device_flush_calls_for_tests(const DeviceFlushCalls* calls);

}  // namespace platform::win
