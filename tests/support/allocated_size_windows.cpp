#include <windows.h>

#include "support/allocated_size.h"

namespace tltest {

std::uint64_t allocated_bytes(const std::filesystem::path& p) {
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FILE_STANDARD_INFO info{};
    BOOL ok = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
    CloseHandle(h);
    return ok ? static_cast<std::uint64_t>(info.AllocationSize.QuadPart) : 0;
}

bool sets_room_aside() {
    // Wine's ntdll is the one that exports wine_get_version.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

}  // namespace tltest
