/*
 * Writes the content to the path with ".tmp" appended, then renames that file over the target. On
 * a failed write or rename, the temporary file is removed and the system's text for errno or the
 * rename's code is returned.
 */
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/process.h"

namespace platform {

shell::Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view content) {
    auto temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return shell::err(system_error_text(errno));
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            // errno is saved before close and remove, which may change it.
            int code = errno;
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return shell::err(system_error_text(code));
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);  // replaces an existing file on both platforms
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return shell::err(system_error_text(ec.value()));
    }
    return {};
}

}  // namespace platform
