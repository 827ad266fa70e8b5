/*
 * Gives the bytes the file system holds for a file, read from its standard information on Windows,
 * and says room is set aside except under Wine.
 */
#include "support/allocated_size.h"

#include <windows.h>

#include "support/wine.h"

namespace tltest {

std::uint64_t allocated_bytes(const std::filesystem::path& p) {
    // FILE_FLAG_BACKUP_SEMANTICS lets the handle open folders too, and the wide sharing lets it
    // open files other handles hold open.
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FILE_STANDARD_INFO info{};
    BOOL ok = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
    // The handle is closed before the result is checked, so it is closed on failure too.
    CloseHandle(h);
    return ok ? static_cast<std::uint64_t>(info.AllocationSize.QuadPart) : 0;
}

bool sets_room_aside() { return !under_wine(); }

}  // namespace tltest
