#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/file_handles.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit length; larger requests go in pieces of this size.
constexpr std::size_t max_io = std::size_t{1} << 30;

HANDLE handle_of(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.get()); }

FileHandle own(HANDLE h) { return FileHandle(reinterpret_cast<std::intptr_t>(h)); }

void close(std::intptr_t h) {
    if (h != reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) CloseHandle(reinterpret_cast<HANDLE>(h));
}

platform::Error last_error() { return platform::err(wide::last_error_text()); }

std::uint64_t join_halves(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

}  // namespace

namespace win {

platform::Result<FileInfo> metadata(const std::filesystem::path& p) {
    auto name = wide::api_path(p);
    if (!name) return platform::err(name.error());
    // No access asked for, only metadata; backup semantics let a folder open too.
    HANDLE h = CreateFileW(name->c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A file that someone holds without sharing still shows its attributes.
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (error == ERROR_SHARING_VIOLATION && GetFileAttributesExW(name->c_str(), GetFileExInfoStandard, &data))
            return FileInfo{join_halves(data.nFileSizeHigh, data.nFileSizeLow),
                            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
        return platform::err(system_error_text(static_cast<int>(error)));
    }
    FileHandle file = own(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return last_error();
    return FileInfo{join_halves(info.nFileSizeHigh, info.nFileSizeLow),
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

platform::Result<FileHandle> open_for_writing(const std::filesystem::path& p, unsigned long disposition) {
    auto name = wide::api_path(p);
    if (!name) return platform::err(name.error());
    auto open = [&] {
        return CreateFileW(name->c_str(), GENERIC_WRITE, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE h = open();
    if (h != INVALID_HANDLE_VALUE) return own(h);
    DWORD error = GetLastError();
    // A read-only file, or a hidden or system one that the new file's attributes do not repeat,
    // refuses to be created over: replacing it is the job here.
    if (disposition == CREATE_ALWAYS && error == ERROR_ACCESS_DENIED && clear_blocking_attributes(p)) {
        if ((h = open()) != INVALID_HANDLE_VALUE) return own(h);
        error = GetLastError();
    }
    return platform::err(system_error_text(static_cast<int>(error)));
}

platform::Result<void> write_all(const FileHandle& file, const void* data, std::size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        DWORD done = 0;
        if (!WriteFile(handle_of(file), p, static_cast<DWORD>(std::min(len, max_io)), &done, nullptr)) return last_error();
        if (done == 0) return platform::err(system_error_text(ERROR_WRITE_FAULT));  // would loop forever
        p += done;
        len -= done;
    }
    return {};
}

}  // namespace win

FileHandle::FileHandle(FileHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

FileHandle::~FileHandle() { close(m_handle); }

platform::Result<FileInfo> file_info(const std::string& path) { return win::metadata(from_text(path)); }

platform::Result<void> create_folders(const std::string& path) {
    if (path.empty()) return {};
    // The missing folders from the deepest up, then made from the top down.
    std::vector<std::filesystem::path> missing;
    for (auto p = from_text(path);;) {
        if (auto info = win::metadata(p)) {
            if (missing.empty() && !info->is_dir) return platform::err(system_error_text(ERROR_ALREADY_EXISTS));
            break;
        }
        missing.push_back(p);
        auto parent = p.parent_path();
        if (parent.empty() || parent == p) break;
        p = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        auto name = wide::api_path(*it);
        if (!name) return platform::err(name.error());
        if (CreateDirectoryW(name->c_str(), nullptr)) continue;
        DWORD error = GetLastError();
        // Another creator may have been quicker; a folder is all that is asked for.
        if (error == ERROR_ALREADY_EXISTS) {
            if (auto info = win::metadata(*it); info && info->is_dir) continue;
        }
        return platform::err(system_error_text(static_cast<int>(error)));
    }
    return {};
}

platform::Result<InputFile> InputFile::open(const std::string& path) {
    auto name = wide::api_path(from_text(path));
    if (!name) return platform::err(name.error());
    // Other openers may read, write and delete it meanwhile: the package is removed while the
    // archive still holds it open.
    HANDLE h = CreateFileW(name->c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    return InputFile(own(h));
}

platform::Result<std::uint64_t> InputFile::size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(m_handle), &size)) return last_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

platform::Result<std::size_t> InputFile::read_at(std::uint64_t offset, void* buffer, std::size_t len) const {
    // On a handle opened for synchronous use the offset of an OVERLAPPED is where the read
    // starts, and the call waits for it.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (ReadFile(handle_of(m_handle), buffer, static_cast<DWORD>(std::min(len, max_io)), &done, &at)) return done;
    if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return last_error();
}

platform::Result<OutputFile> OutputFile::create(const std::string& path) {
    auto file = win::open_for_writing(from_text(path), CREATE_ALWAYS);
    if (!file) return platform::err(file.error());
    return OutputFile(std::move(*file));
}

platform::Result<void> OutputFile::write_all(const void* data, std::size_t len) {
    return win::write_all(m_handle, data, len);
}

platform::Result<void> OutputFile::flush_to_disk() {
    if (!FlushFileBuffers(handle_of(m_handle))) return last_error();
    return {};
}

OutputFile::~OutputFile() {
    if (!m_reserved || m_handle.get() == -1) return;
    // Setting the room to the file's own length gives back what was set aside past its end.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(m_handle), &size)) return;
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize = size;
    SetFileInformationByHandle(handle_of(m_handle), FileAllocationInfo, &room, sizeof(room));
}

void OutputFile::reserve(std::uint64_t len) {
    if (len == 0 || len > static_cast<std::uint64_t>(INT64_MAX)) return;
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(len);
    if (SetFileInformationByHandle(handle_of(m_handle), FileAllocationInfo, &room, sizeof(room))) m_reserved = true;
}

}  // namespace platform
