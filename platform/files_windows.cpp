#include "platform/files.h"

#include <windows.h>

#include <cstring>
#include <vector>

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

platform::Result<void> remove_file(const std::filesystem::path& p) {
    auto name = wide::api_path(p);
    if (!name) return platform::err(name.error());
    // DeleteFileW never removes a folder: it fails with "access denied", as it does for a
    // read-only file, which loses that attribute for a second try.
    if (DeleteFileW(name->c_str())) return {};
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && clear_blocking_attributes(p) && DeleteFileW(name->c_str())) return {};
    return platform::err(system_error_text(static_cast<int>(error)));
}

platform::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data) {
    auto name = wide::api_path(p);
    if (!name) return platform::err(name.error());
    // The reparse point itself is opened, never what it leads to, and nothing is truncated
    // before the file is known to be a plain one with no other name.
    HANDLE h = CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return platform::err(wide::last_error_text());
    FileHandle file(reinterpret_cast<std::intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return platform::err(wide::last_error_text());
    constexpr DWORD not_plain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((info.dwFileAttributes & not_plain) != 0 || info.nNumberOfLinks != 1)
        return platform::err(std::string(not_own_plain_file));
    if (!SetEndOfFile(h)) return platform::err(wide::last_error_text());
    return win::write_all(file, data.data(), data.size());
}

platform::Result<void> write_new_file(const std::filesystem::path& p, std::string_view data) {
    auto file = win::open_for_writing(p, CREATE_NEW);
    if (!file) return platform::err(file.error());
    auto written = win::write_all(*file, data.data(), data.size());
    *file = FileHandle();  // closed before it can be removed
    if (!written) (void)remove_file(p);
    return written;
}

namespace win {

namespace {

// A scanner or an indexer holds a new file for a moment; a reader of the game's own files gives
// way sooner or later. 20 looks 25 ms apart: half a second, then the failure is reported.
constexpr int rename_attempts = 20;
constexpr DWORD rename_retry_ms = 25;

// The class of the rename with flags (Windows 10 1607); the headers declare it only for builds
// that require that version, and older systems answer it with ERROR_INVALID_PARAMETER.
constexpr auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// True when the rename went through; false with the last error set when it was refused, or
// when the system has no POSIX rename (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED,
// ERROR_INVALID_FUNCTION: before Windows 10 1607, FAT volumes, Wine).
bool rename_by_handle(HANDLE file, const std::wstring& target) {
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // Flags share the first member with ReplaceIfExists in the Windows 10 form of the record.
    const DWORD flags = FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), target.size() * sizeof(wchar_t));
    return SetFileInformationByHandle(file, rename_info_ex, info, static_cast<DWORD>(bytes)) != 0;
}

bool is_unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

bool is_held(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION; }

bool is_folder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

platform::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                        FileHandle* open_from) {
    auto source = wide::api_path(from);
    if (!source) return platform::err(source.error());
    auto target = wide::api_path(to);
    if (!target) return platform::err(target.error());
    for (int attempt = 1;; ++attempt) {
        if (open_from && open_from->get() != -1) {
            if (rename_by_handle(reinterpret_cast<HANDLE>(open_from->get()), *target)) return {};
            DWORD error = GetLastError();
            if (is_unsupported(error)) {
                *open_from = FileHandle();  // MoveFileExW needs the file closed
            } else if (!is_held(error) || is_folder(*target) || attempt == rename_attempts) {
                return platform::err(system_error_text(static_cast<int>(error)));
            } else {
                Sleep(rename_retry_ms);
                continue;
            }
        }
        if (MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        DWORD error = GetLastError();
        if (!is_held(error) || is_folder(*target) || attempt >= rename_attempts)
            return platform::err(system_error_text(static_cast<int>(error)));
        Sleep(rename_retry_ms);
    }
}

}  // namespace win

platform::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Opened with DELETE access and every sharing, so the rename can go through the handle.
    auto source = wide::api_path(from);
    if (!source) return platform::err(source.error());
    HANDLE h = CreateFileW(source->c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileHandle file(h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h));
    return win::rename_replacing(from, to, h == INVALID_HANDLE_VALUE ? nullptr : &file);
}

}  // namespace platform
