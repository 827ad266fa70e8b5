#include "platform/files.h"

#include <windows.h>

#include <string>

#include "platform/file_handles.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// A name beside the target that no other writer uses: the process id and a clock reading,
// taken again when a file of that name is already there.
std::filesystem::path temporary_beside(const std::filesystem::path& target, unsigned attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    auto name = target.filename().native() + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                std::to_wstring(now.QuadPart) + L"." + std::to_wstring(attempt) + L".tmp";
    return target.parent_path() / name;
}

}  // namespace

bool path_exists(const std::filesystem::path& p) { return win::metadata(p).ok(); }

shell::Result<void> remove_file(const std::filesystem::path& p) {
    auto name = wide::api_path(p);
    if (!name) return shell::err(name.error());
    // DeleteFileW never removes a folder: it fails with "access denied".
    if (!DeleteFileW(name->c_str())) return shell::err(wide::last_error_text());
    return {};
}

shell::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data) {
    auto file = win::open_for_writing(p, CREATE_ALWAYS);
    if (!file) return shell::err(file.error());
    return win::write_all(*file, data.data(), data.size());
}

shell::Result<void> replace_file_contents(const std::filesystem::path& p, std::string_view data) {
    auto target = wide::api_path(p);
    if (!target) return shell::err(target.error());
    std::filesystem::path temp;
    shell::Result<FileHandle> file = shell::err("");
    for (unsigned attempt = 0;; ++attempt) {
        temp = temporary_beside(p, attempt);
        unsigned long code = 0;
        file = win::open_for_writing(temp, CREATE_NEW, &code);
        if (file || code != ERROR_FILE_EXISTS || attempt == 100) break;
    }
    if (!file) return shell::err(file.error());
    auto written = win::write_all(*file, data.data(), data.size());
    *file = FileHandle();  // closed before the rename
    if (written) {
        if (MoveFileExW(temp.c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
        written = shell::err(wide::last_error_text());
    }
    DeleteFileW(temp.c_str());
    return written;
}

}  // namespace platform
