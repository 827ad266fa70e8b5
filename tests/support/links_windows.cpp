/*
 * Makes folder links as junctions by writing a mount-point reparse buffer by hand, and file links
 * with CreateSymbolicLinkW, checking each one afterwards with is_link. Giving a link away first
 * enables the restore privilege in the process token and then sets the owner of the link itself.
 */
#include "support/links.h"
#include "support/wine.h"

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

namespace tltest {

namespace fs = std::filesystem;

namespace {

// A junction: a mount-point reparse point on an empty folder, naming the target in the NT form
// (\??\C:\...) and in the form shown to the user.
bool make_junction(const fs::path& target, const fs::path& link) {
    const std::wstring shown = fs::absolute(target).lexically_normal().native();
    const std::wstring nt = L"\\??\\" + shown;
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    const std::size_t names = (nt.size() + 1 + shown.size() + 1) * sizeof(wchar_t);
    // 8 bytes of header (tag, data length, reserved) and 8 bytes of name offsets and lengths come
    // before the names.
    std::vector<char> buffer(8 + 8 + names, 0);
    auto put16 = [&](std::size_t at, std::size_t v) {
        const auto u = static_cast<WORD>(v);
        std::memcpy(buffer.data() + at, &u, 2);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    // Counts everything after the 8-byte header: the 8 bytes of offsets and the names, 36 in the
    // example.
    put16(4, 8 + names);                                        // ReparseDataLength
    put16(8, 0);                                                // SubstituteNameOffset
    put16(10, nt.size() * sizeof(wchar_t));                     // SubstituteNameLength
    // Offsets count from the start of the names; the print name starts after the substitute name's
    // null, at 18 in the example. Lengths leave the nulls out.
    put16(12, (nt.size() + 1) * sizeof(wchar_t));               // PrintNameOffset
    put16(14, shown.size() * sizeof(wchar_t));                  // PrintNameLength
    std::memcpy(buffer.data() + 16, nt.data(), nt.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (nt.size() + 1) * sizeof(wchar_t), shown.data(), shown.size() * sizeof(wchar_t));

    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool made = false;
    if (h != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                               0, &returned, nullptr) != 0;
        CloseHandle(h);
    }
    // A failed junction leaves no empty folder behind under the link's name.
    if (!made) RemoveDirectoryW(link.c_str());
    return made;
}

}  // namespace

std::optional<std::string> no_links_here() {
    if (under_wine()) return "Wine makes no links (CreateSymbolicLinkW is a stub, reparse points are not supported)";
    return std::nullopt;
}

bool make_folder_link(const fs::path& target, const fs::path& link) {
    // A relative target is resolved against the link's folder here, since make_junction would
    // resolve it against the current folder.
    fs::path absolute = target.is_absolute() ? target : link.parent_path() / target;
    return make_junction(absolute, link) && is_link(link);
}

bool make_file_link(const fs::path& target, const fs::path& link) {
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           is_link(link);
}

std::optional<std::string> give_link_to_another_user(const fs::path& link) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw)) return "the process token cannot be opened";
    TOKEN_PRIVILEGES restore{};
    restore.PrivilegeCount = 1;
    restore.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &restore.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(raw, FALSE, &restore, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(raw);
    if (!enabled) return "giving a link to another owner needs the restore privilege (an elevated test)";
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size)) return "no SID for Everyone";
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself, so the new owner lands on it and not on
    // its target.
    HANDLE h = CreateFileW(link.c_str(), WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "the link cannot be opened to change its owner";
    DWORD rc = SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, everyone, nullptr, nullptr, nullptr);
    CloseHandle(h);
    if (rc != ERROR_SUCCESS) return "the link's owner cannot be changed (error " + std::to_string(rc) + ")";
    return std::nullopt;
}

bool is_link(const fs::path& p) {
    DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace tltest
