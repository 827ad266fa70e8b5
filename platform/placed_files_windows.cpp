#include "platform/placed_files.h"

#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_handles.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/token_user.h"
#include "platform/wide_text.h"

namespace platform {

// Every folder from the root down, held open without FILE_SHARE_DELETE: none of them can be
// renamed away or replaced by a junction while the folder is in use. A reparse point that was
// followed is held too, without write sharing, so its target cannot be changed meanwhile; `path`
// then goes on from the target's final path.
struct Folder::Handle {
    std::vector<FileHandle> chain;
    std::filesystem::path path;
};

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD share_but_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;

platform::Error last_error() { return platform::err(wide::last_error_text()); }

FileHandle own(HANDLE h) { return FileHandle(reinterpret_cast<std::intptr_t>(h)); }

// Opens a folder; below the root (`follow` false) a reparse point there is refused, not followed.
platform::Result<FileHandle> open_folder(const std::filesystem::path& p, bool follow) {
    auto name = wide::api_path(p);
    if (!name) return platform::err(name.error());
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES, share_but_delete, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A folder was looked for: the text the rest of the platform gives for a missing one.
        DWORD error = GetLastError();
        return platform::err(system_error_text(static_cast<int>(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error)));
    }
    FileHandle folder = own(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return last_error();
    if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return platform::err(link_refusal);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return platform::err(system_error_text(ERROR_DIRECTORY));
    return folder;
}

bool is_reparse_point(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whose reparse points are followed: the user's own, and the system's (SYSTEM, Administrators),
// which no other user can make.
bool trusted_owner(PSID owner) {
    if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return true;
    auto user = win::token_user(GetCurrentProcess());
    return !user.empty() && EqualSid(owner, win::sid_of(user));
}

// The reparse point at `name` itself, held so that it cannot be removed or rewritten (no write
// or delete sharing), once its owner is trusted; `shown` names it in the refusal.
platform::Result<FileHandle> hold_trusted_reparse_point(const std::wstring& name, const std::string& shown) {
    HANDLE h = CreateFileW(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    FileHandle point = own(h);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                               &descriptor);
    if (rc != ERROR_SUCCESS) return platform::err(system_error_text(static_cast<int>(rc)));
    const bool trusted = owner != nullptr && trusted_owner(owner);
    LocalFree(descriptor);
    if (!trusted) return platform::err(std::string(foreign_link_refusal) + shown);
    return point;
}

// The folder that the held reparse point at `p` leads to, the system resolving it, and the
// final path of that folder.
platform::Result<std::pair<FileHandle, std::filesystem::path>> open_target(const std::filesystem::path& p) {
    auto folder = open_folder(p, true);
    if (!folder) return platform::err(folder.error());
    HANDLE h = reinterpret_cast<HANDLE>(folder->get());
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return last_error();
        if (n < final_path.size()) {
            final_path.resize(n);
            break;
        }
        final_path.resize(n);
    }
    return std::pair{std::move(*folder), std::filesystem::path(final_path)};
}

// NtFlushBuffersFileEx's flag that writes a file's data and metadata out of the cache without
// asking the device to empty its own cache (ntifs.h).
constexpr ULONG flush_flags_no_sync = 0x2;

using FlushBuffersFileEx = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PIO_STATUS_BLOCK);
using StatusToError = ULONG(NTAPI*)(NTSTATUS);

template <typename F>
F ntdll_function(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

// Looked up at run time: the call came with Windows 8, and Wine 8 lacks it.
const FlushBuffersFileEx flush_buffers_file_ex = ntdll_function<FlushBuffersFileEx>("NtFlushBuffersFileEx");

long write_out_without_sync(void* file) {
    IO_STATUS_BLOCK status{};
    return flush_buffers_file_ex(static_cast<HANDLE>(file), flush_flags_no_sync, nullptr, 0, &status);
}

bool flush_whole(void* file) { return FlushFileBuffers(static_cast<HANDLE>(file)) != 0; }

const win::DeviceFlushCalls system_calls{flush_buffers_file_ex ? &write_out_without_sync : nullptr, &flush_whole};
std::atomic<const win::DeviceFlushCalls*> calls_for_tests{nullptr};

const win::DeviceFlushCalls& device_flush_calls() {
    const auto* set = calls_for_tests.load(std::memory_order_acquire);
    return set ? *set : system_calls;
}

std::string status_text(long status) {
    static const auto to_error = ntdll_function<StatusToError>("RtlNtStatusToDosError");
    DWORD error = to_error ? to_error(static_cast<NTSTATUS>(status)) : ERROR_WRITE_FAULT;
    return system_error_text(static_cast<int>(error));
}

}  // namespace

namespace win {
void set_device_flush_calls_for_tests(const DeviceFlushCalls* calls) {
    calls_for_tests.store(calls, std::memory_order_release);
}
}  // namespace win

// One file placed on each volume the batch wrote to (by the volume's serial number), opened
// again at the end for that volume's device flush.
struct FlushBatch::State {
    std::mutex mutex;
    std::map<DWORD, std::pair<std::shared_ptr<const Folder>, std::string>> volumes;
};

void Folder::HandleDeleter::operator()(Handle* handle) const { delete handle; }

platform::Result<Folder> Folder::open(const std::string& root, std::string_view relative, bool create) {
    if (auto ok = check_path_text(root); !ok) return platform::err(ok.error());
    if (auto ok = check_path_text(relative); !ok) return platform::err(ok.error());
    HandlePtr handle(new Handle());
    handle->path = from_text(root.empty() ? "." : root);
    auto top = open_folder(handle->path, true);  // the root is the one place a link is followed
    if (!top) return platform::err(top.error());
    handle->chain.push_back(std::move(*top));
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative.size();
        auto part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        handle->path /= from_text(part);
        auto name = wide::api_path(handle->path);
        if (!name) return platform::err(name.error());
        // Seen by its attributes before anything opens or makes it: a link whose target does not
        // resolve would otherwise read as a missing folder, and be made through.
        if (is_reparse_point(*name)) {
            auto point = hold_trusted_reparse_point(*name, join(root, relative.substr(0, end)));
            if (!point) return platform::err(point.error());
            auto target = open_target(handle->path);
            if (!target) return platform::err(target.error());
            handle->chain.push_back(std::move(*point));
            handle->chain.push_back(std::move(target->first));
            handle->path = std::move(target->second);
            continue;
        }
        if (create && !CreateDirectoryW(name->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error();
        auto folder = open_folder(handle->path, false);
        if (!folder) return platform::err(folder.error());
        handle->chain.push_back(std::move(*folder));
    }
    std::string path = relative.empty() ? root : join(root, relative);
    return Folder(std::move(handle), std::move(path));
}

platform::Result<OutputFile> Folder::create_file(std::string_view name) const {
    auto full = wide::api_path(m_handle->path / from_text(name));
    if (!full) return platform::err(full.error());
    if (is_reparse_point(*full)) return platform::err(link_refusal);
    HANDLE h = CreateFileW(full->c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    return OutputFile(own(h));
}

platform::Result<void> Folder::rename_replacing(std::string_view from, std::string_view to) const {
    return win::rename_replacing(m_handle->path / from_text(from), m_handle->path / from_text(to));
}

platform::Result<void> Folder::remove_file(std::string_view name) const {
    auto full = wide::api_path(m_handle->path / from_text(name));
    if (!full) return platform::err(full.error());
    if (!DeleteFileW(full->c_str())) return last_error();
    return {};
}

bool Folder::has_folder(std::string_view name) const {
    auto full = wide::api_path(m_handle->path / from_text(name));
    if (!full) return false;
    DWORD attributes = GetFileAttributesW(full->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

platform::Result<void> Folder::check_replaceable(std::string_view name) const {
    // What DeleteFileW answers for a folder.
    if (has_folder(name)) return platform::err(system_error_text(ERROR_ACCESS_DENIED));
    return {};
}

// NTFS journals its names; the rename is written through (MOVEFILE_WRITE_THROUGH) or made
// through the file's handle, whose data was flushed first.
platform::Result<void> Folder::flush() const { return {}; }

void Folder::remove_leftovers_of(std::string_view name) const {
    auto list_names = [this] {
        std::vector<std::string> names;
        auto pattern = wide::api_path(m_handle->path / L"*.tmp");
        WIN32_FIND_DATAW found;
        HANDLE search = pattern ? FindFirstFileW(pattern->c_str(), &found) : INVALID_HANDLE_VALUE;
        if (search == INVALID_HANDLE_VALUE) return names;
        do names.push_back(wide::to_utf8(found.cFileName));
        while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    };
    // A live temporary file is open without FILE_SHARE_DELETE, so only abandoned ones go.
    for (const auto& temp : take_leftovers(name, list_names)) (void)remove_file(temp);
}

Replacement::~Replacement() {
    if (m_done) return;
    m_file.reset();
    (void)m_folder->remove_file(m_temp);
}

platform::Result<Replacement> Replacement::begin(std::shared_ptr<const Folder> folder, std::string name) {
    if (is_temporary_name(name)) return platform::err(temporary_name_refusal);
    for (int attempt = 0;; ++attempt) {
        std::string temp = temporary_name_for(name);
        auto full = wide::api_path(folder->m_handle->path / from_text(temp));
        if (!full) return platform::err(full.error());
        // DELETE access for the rename through the handle; no FILE_SHARE_DELETE, so a cleanup of
        // leftovers cannot take it while it is written.
        HANDLE h = CreateFileW(full->c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return Replacement(std::move(folder), std::move(name), std::move(temp), OutputFile(own(h)));
        if (GetLastError() != ERROR_FILE_EXISTS || attempt >= 3) return last_error();
    }
}

platform::Result<void> Replacement::flush() {
    if (!device_flush_calls().flush(reinterpret_cast<HANDLE>(m_file->m_handle.get()))) return last_error();
    return {};
}

platform::Result<void> Replacement::flush(FlushBatch&) {
    const auto& calls = device_flush_calls();
    auto h = reinterpret_cast<HANDLE>(m_file->m_handle.get());
    if (!calls.write_out) return flush();  // a system without the call: each file whole
    if (long status = calls.write_out(h); status < 0) return platform::err(status_text(status));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return last_error();
    m_volume = info.dwVolumeSerialNumber;
    m_in_batch = true;
    return {};
}

platform::Result<void> Replacement::rename_into_place() {
    const Folder& folder = *m_folder;
    m_done = true;
    auto renamed = win::rename_replacing(folder.m_handle->path / from_text(m_temp),
                                         folder.m_handle->path / from_text(m_name), &m_file->m_handle);
    m_file.reset();
    if (!renamed) {
        (void)folder.remove_file(m_temp);
        return renamed;
    }
    folder.remove_leftovers_of(m_name);
    return {};
}

// The name needs nothing more (Folder::flush).
platform::Result<void> Replacement::put_in_place() { return rename_into_place(); }

platform::Result<void> Replacement::put_in_place(FlushBatch& batch) {
    if (auto renamed = rename_into_place(); !renamed) return renamed;
    if (m_in_batch) {
        std::lock_guard lock(batch.m_state->mutex);
        batch.m_state->volumes[m_volume] = {m_folder, m_name};
    }
    return {};
}

FlushBatch::FlushBatch() : m_state(std::make_unique<State>()) {}
FlushBatch::~FlushBatch() = default;

// Names need nothing more: NTFS journals them, and the device flush at the end writes the journal.
void FlushBatch::include(std::shared_ptr<const Folder>) {}

platform::Result<void> FlushBatch::make_durable(const Folder&) {
    std::lock_guard lock(m_state->mutex);
    for (const auto& [volume, placed] : m_state->volumes) {
        const auto& [folder, name] = placed;
        auto full = wide::api_path(folder->m_handle->path / from_text(name));
        if (!full) return platform::err(full.error());
        // Any file of the volume serves: FlushFileBuffers ends with a flush of the device's
        // whole cache. Opened as it is, never through a link put at its name meanwhile.
        HANDLE h = CreateFileW(full->c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        FileHandle file = own(h);
        if (!device_flush_calls().flush(h)) return last_error();
    }
    m_state->volumes.clear();
    return {};
}

}  // namespace platform
