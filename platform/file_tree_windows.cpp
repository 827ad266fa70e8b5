#include "platform/file_tree.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Every entry is opened by its name relative to its opened folder (NtOpenFile with a root
// directory handle), never by a path: a folder swapped for a junction after it was read is not
// walked into, and the name reaches the file system as it was listed (no Win32 renaming of
// trailing dots or device names). FILE_OPEN_REPARSE_POINT opens a link or junction itself.
constexpr ULONG open_options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK listing_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD blocking_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// FileDispositionInfoEx (Windows 10 1607), which the headers declare only for newer targets.
constexpr auto disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    Handle(Handle&& other) noexcept : m_h(other.m_h) { other.m_h = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        std::swap(m_h, other.m_h);
        return *this;
    }
    ~Handle() {
        if (m_h != nullptr && m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h = nullptr;
};

std::string error_text(DWORD code) { return system_error_text(static_cast<int>(code)); }

platform::Error failure(const fs::path& at, const fs::path& root, DWORD code) {
    return platform::err(at == root ? error_text(code) : to_text(at) + ": " + error_text(code));
}

platform::Error changed(const fs::path& at) { return platform::err(to_text(at) + ": replaced while the tree was being removed"); }

// Opens `name` in the folder `parent`; the Win32 error code on failure.
DWORD open_in(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options, Handle& out) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE h = nullptr;
    NTSTATUS status = NtOpenFile(&h, access, &attributes, &io, share_all, options);
    if (status < 0) return RtlNtStatusToDosError(status);
    out = Handle(h);
    return ERROR_SUCCESS;
}

struct Identity {
    DWORD attributes = 0;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool is_link() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(); }
};

DWORD identity_of(HANDLE h, Identity& out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return GetLastError();
    out.attributes = info.dwFileAttributes;
    out.volume = info.dwVolumeSerialNumber;
    out.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return ERROR_SUCCESS;
}

// Opens the folder by walking its names from the root of its drive or share, none of them
// followed as a link.
platform::Result<Handle> open_folder_by_names(const fs::path& folder) {
    auto root = wide::api_path(folder.root_path());
    if (!root) return platform::err(root.error());
    Handle h(CreateFileW(root->c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, share_all, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return platform::err(wide::last_error_text());
    for (const auto& part : folder.relative_path()) {
        if (part.empty()) continue;
        Handle next;
        DWORD e = open_in(h.get(), part.native(), listing_access, open_options | FILE_DIRECTORY_FILE, next);
        if (e != ERROR_SUCCESS) return platform::err(error_text(e));
        Identity id;
        if ((e = identity_of(next.get(), id)) != ERROR_SUCCESS) return platform::err(error_text(e));
        if (id.is_link()) return platform::err(to_text(folder) + ": a folder on the way is a link");
        h = std::move(next);
    }
    return h;
}

struct Listed {
    std::wstring name;
    DWORD attributes;
};

// The names in an opened folder, with the attributes the listing gives them.
DWORD list(HANDLE folder, std::vector<Listed>& out) {
    std::vector<unsigned char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            DWORD e = GetLastError();
            return e == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : e;
        }
        kind = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") out.push_back({std::move(name), info->FileAttributes});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

// The attributes the listing of `parent` gives the one entry `name`.
DWORD listed_attributes(const fs::path& parent, const std::wstring& name, DWORD& attributes) {
    auto path = wide::api_path(parent / name);
    if (!path) return ERROR_INVALID_NAME;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(path->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    FindClose(h);
    attributes = found.dwFileAttributes;
    return ERROR_SUCCESS;
}

struct Reader {
    const fs::path& root;
    std::vector<FileTree::Entry>& entries;
    std::vector<fs::path>& paths;

    // Adds the entry `name` of the open folder `parent` (listed with `listed` attributes) and,
    // for a folder, what it holds.
    platform::Result<void> add(HANDLE parent, const std::wstring& name, DWORD listed, const fs::path& path, std::size_t depth) {
        if (entries.size() >= FileTree::max_entries)
            return platform::err(to_text(root) + ": more than " + std::to_string(FileTree::max_entries) + " entries");
        Handle h;
        DWORD e = open_in(parent, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, open_options, h);
        if (e != ERROR_SUCCESS) return failure(path, root, e);
        Identity id;
        if ((e = identity_of(h.get(), id)) != ERROR_SUCCESS) return failure(path, root, e);
        // A link that the listing shows but that opens as what it leads to (Wine's links to
        // folders) could be neither kept as itself nor removed as itself.
        if (((listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) != id.is_link())
            return platform::err(to_text(path) + ": a link that cannot be opened as itself");
        const std::size_t index = entries.size();
        entries.push_back({to_text(fs::path(name)), id.is_folder(), id.volume, id.index, index + 1});
        paths.push_back(path);
        if (!id.is_folder()) return {};
        if (depth >= FileTree::max_depth)
            return platform::err(to_text(path) + ": nested deeper than " + std::to_string(FileTree::max_depth) + " folders");

        Handle folder;
        if ((e = open_in(parent, name, listing_access, open_options | FILE_DIRECTORY_FILE, folder)) != ERROR_SUCCESS)
            return failure(path, root, e);
        Identity opened;
        if ((e = identity_of(folder.get(), opened)) != ERROR_SUCCESS) return failure(path, root, e);
        if (opened.volume != id.volume || opened.index != id.index || !opened.is_folder()) return changed(path);
        std::vector<Listed> names;
        if ((e = list(folder.get(), names)) != ERROR_SUCCESS) return failure(path, root, e);
        for (const auto& child : names) {
            auto added = add(folder.get(), child.name, child.attributes, path / child.name, depth + 1);
            if (!added) return added;
        }
        entries[index].end = entries.size();
        return {};
    }
};

// Marks the opened entry for deletion: with POSIX semantics where the system has them (the name
// goes at once, even while a scanner holds the file, so its folder can go next), else the
// classic way, at the handle's close. A read-only, hidden or system entry loses those attributes
// first, and gets them back when it cannot be deleted.
DWORD delete_opened(HANDLE h, DWORD attributes) {
    // The attributes that can be set by handle; the others (folder, link, compression...) are the
    // file system's own.
    constexpr DWORD settable = blocking_attributes | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
    const DWORD own = attributes & settable;
    const DWORD blocking = own & blocking_attributes;
    auto set_attributes = [&](DWORD value) {
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = value == 0 ? FILE_ATTRIBUTE_NORMAL : value;
        return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
    };
    if (blocking != 0 && !set_attributes(own & ~blocking_attributes)) return GetLastError();

    FILE_DISPOSITION_INFO_EX ex{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (SetFileInformationByHandle(h, disposition_info_ex, &ex, sizeof ex)) return ERROR_SUCCESS;
    DWORD e = GetLastError();
    if (e == ERROR_INVALID_PARAMETER || e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION) {
        FILE_DISPOSITION_INFO classic{TRUE};
        if (SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic)) return ERROR_SUCCESS;
        e = GetLastError();
    }
    if (blocking != 0) set_attributes(own);
    return e;
}

struct Remover {
    const fs::path& root;
    const std::vector<FileTree::Entry>& entries;
    const std::vector<fs::path>& paths;

    platform::Result<void> remove(HANDLE parent, std::size_t index) const {
        const FileTree::Entry& e = entries[index];
        const fs::path& path = paths[index];
        ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
        ULONG options = open_options;
        if (e.is_folder) {
            access |= FILE_LIST_DIRECTORY | FILE_TRAVERSE;
            options |= FILE_DIRECTORY_FILE;
        }
        // Only the entry that was read and checked, still of its kind, is removed.
        Handle h;
        DWORD code = open_in(parent, path.filename().native(), access, options, h);
        if (code != ERROR_SUCCESS) return failure(path, root, code);
        Identity id;
        if ((code = identity_of(h.get(), id)) != ERROR_SUCCESS) return failure(path, root, code);
        if (id.volume != e.device || id.index != e.inode || id.is_folder() != e.is_folder) return changed(path);
        if (e.is_folder) {
            for (std::size_t child = index + 1; child < e.end; child = entries[child].end) {
                auto removed = remove(h.get(), child);
                if (!removed) return removed;
            }
        }
        if ((code = delete_opened(h.get(), id.attributes)) != ERROR_SUCCESS) return failure(path, root, code);
        return {};
    }
};

bool removable(const fs::path& root) { return root.is_absolute() && root.has_relative_path() && !root.filename().empty(); }

}  // namespace

platform::Result<FileTree> FileTree::read(const fs::path& root) {
    if (!removable(root)) return platform::err(to_text(root) + ": not a removable path");
    auto parent = open_folder_by_names(root.parent_path());
    if (!parent) return platform::err(parent.error());
    DWORD listed = 0;
    DWORD e = listed_attributes(root.parent_path(), root.filename().native(), listed);
    if (e != ERROR_SUCCESS) return platform::err(error_text(e));
    FileTree tree;
    Reader reader{root, tree.m_entries, tree.m_paths};
    auto added = reader.add(parent->get(), root.filename().native(), listed, root, 0);
    if (!added) return platform::err(added.error());
    return tree;
}

platform::Result<void> FileTree::remove() const {
    if (m_entries.empty()) return {};
    const fs::path& root = m_paths.front();
    auto parent = open_folder_by_names(root.parent_path());
    if (!parent) return platform::err(parent.error());
    return Remover{root, m_entries, m_paths}.remove(parent->get(), 0);
}

}  // namespace platform
