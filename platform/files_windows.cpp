#include "platform/files.h"

#include <windows.h>

#include "platform/file_handles.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {

bool path_exists(const std::filesystem::path& p) { return win::metadata(p).ok(); }

bool clear_blocking_attributes(const std::filesystem::path& p) {
    auto name = wide::api_path(p);
    if (!name) return false;
    constexpr DWORD blocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & blocking) == 0)
        return false;
    DWORD rest = attributes & ~blocking;
    return SetFileAttributesW(name->c_str(), rest == 0 ? FILE_ATTRIBUTE_NORMAL : rest) != 0;
}

shell::Result<void> remove_file(const std::filesystem::path& p) {
    auto name = wide::api_path(p);
    if (!name) return shell::err(name.error());
    // DeleteFileW never removes a folder: it fails with "access denied", as it does for a
    // read-only file, which loses that attribute for a second try.
    if (DeleteFileW(name->c_str())) return {};
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && clear_blocking_attributes(p) && DeleteFileW(name->c_str())) return {};
    return shell::err(system_error_text(static_cast<int>(error)));
}

shell::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data) {
    auto name = wide::api_path(p);
    if (!name) return shell::err(name.error());
    // The reparse point itself is opened, never what it leads to, and nothing is truncated
    // before the file is known to be a plain one with no other name.
    HANDLE h = CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return shell::err(wide::last_error_text());
    FileHandle file(reinterpret_cast<std::intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return shell::err(wide::last_error_text());
    constexpr DWORD not_plain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((info.dwFileAttributes & not_plain) != 0 || info.nNumberOfLinks != 1)
        return shell::err(std::string(not_own_plain_file));
    if (!SetEndOfFile(h)) return shell::err(wide::last_error_text());
    return win::write_all(file, data.data(), data.size());
}

shell::Result<void> write_new_file(const std::filesystem::path& p, std::string_view data) {
    auto file = win::open_for_writing(p, CREATE_NEW);
    if (!file) return shell::err(file.error());
    auto written = win::write_all(*file, data.data(), data.size());
    *file = FileHandle();  // closed before it can be removed
    if (!written) (void)remove_file(p);
    return written;
}

shell::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto source = wide::api_path(from);
    if (!source) return shell::err(source.error());
    auto target = wide::api_path(to);
    if (!target) return shell::err(target.error());
    // Fails while another opener holds the target, even one that shares deletion.
    if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) return shell::err(wide::last_error_text());
    return {};
}

}  // namespace platform
