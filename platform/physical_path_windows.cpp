#include "platform/physical_path.h"

#include <windows.h>

#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

bool is_not_found(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
}

// The path as the system names it, back from its \\?\ form: "\\?\C:\x" is "C:\x" and
// "\\?\UNC\server\share\x" is "\\server\share\x".
fs::path from_final_name(std::wstring name) {
    if (name.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + name.substr(8));
    if (name.starts_with(L"\\\\?\\")) return fs::path(name.substr(4));
    return fs::path(std::move(name));
}

enum class Opened { yes, not_there, failed };

// Opens `p` following every link, as the call that will act on it would (or, `as_itself`, the
// last name itself when it is a link), and names what was opened. No access is asked for, so a
// file that another program holds without sharing is still opened.
Opened final_name(const fs::path& p, bool as_itself, fs::path& named, DWORD& error) {
    auto name = wide::api_path(p);
    if (!name) {
        error = ERROR_INVALID_NAME;
        return Opened::failed;
    }
    HANDLE h = CreateFileW(name->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (as_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return is_not_found(error) ? Opened::not_there : Opened::failed;
    }
    std::vector<wchar_t> buffer(512);
    // The normalised name: long names and the case on disk. A file system that cannot give it
    // is refused rather than named as opened, which may keep a short name.
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            error = GetLastError();
            CloseHandle(h);
            return Opened::failed;
        }
        if (n < buffer.size()) {
            named = from_final_name(std::wstring(buffer.data(), n));
            CloseHandle(h);
            return Opened::yes;
        }
        buffer.resize(n + 1);
    }
}

// Whether the name itself is there (a link is looked at, not followed).
bool entry_exists(const fs::path& p) {
    auto name = wide::api_path(p);
    return name && GetFileAttributesW(name->c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

platform::Result<fs::path> physical_path(const fs::path& p, bool follow_last) {
    auto failed = [&](const std::string& why) { return platform::err("cannot resolve " + to_text(p) + ": " + why); };
    std::error_code ec;
    // GetFullPathNameW: the working directory (or the drive's) for a relative path.
    fs::path abs = p.is_absolute() ? p : fs::absolute(p, ec);
    if (ec) return failed(error_code_text(ec));
    abs = abs.lexically_normal();

    std::vector<fs::path> parts;
    for (const auto& part : abs.relative_path())
        if (!part.empty()) parts.push_back(part);

    // The longest leading part that exists, named by the system; the rest does not exist yet
    // and is kept as written. A last name kept as itself is still named by the system (its long
    // name, not an 8.3 one that would slip past the patterns), only never followed.
    fs::path result;
    std::size_t done = parts.size();
    for (;;) {
        fs::path head = abs.root_path();
        for (std::size_t i = 0; i < done; ++i) head /= parts[i];
        const bool as_itself = !follow_last && done == parts.size() && done > 0;
        fs::path named;
        DWORD error = 0;
        Opened opened = final_name(head, as_itself, named, error);
        if (opened == Opened::yes) {
            result = std::move(named);
            break;
        }
        if (opened == Opened::failed) return failed(system_error_text(static_cast<int>(error)));
        // A name that is there but cannot be opened through is a link to nothing: whatever
        // would be made through it lands where its target says, not where the path says.
        if (!as_itself && entry_exists(head)) return failed(to_text(head) + " is a link to a missing target");
        if (done == 0) return failed("the drive is not there");
        --done;
    }
    for (std::size_t i = done; i < parts.size(); ++i) result /= parts[i];
    return result;
}

}  // namespace platform
