/*
 * POSIX versions of the launcher's file operations, built on stat, lstat, unlink, open, write and
 * rename. write_whole_file loops over partial writes and retries on EINTR. replace_file_contents
 * builds on it by writing a ".tmp" file beside the target and renaming it over the target,
 * unlinking the temporary file on failure.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/process.h"

namespace platform {

bool path_exists(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

shell::Result<void> remove_file(const std::filesystem::path& p) {
    struct stat st;
    // lstat does not follow links, so a link to a folder is unlinked as a link, while a real
    // folder fails with EISDIR's text.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return shell::err(system_error_text(EISDIR));
    if (::unlink(p.c_str()) != 0) return shell::err(system_error_text(errno));
    return {};
}

shell::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data) {
    // The 0644 mode applies only when the file is created, and the umask may narrow it.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return shell::err(system_error_text(errno));
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return shell::err(system_error_text(e));
        }
        done += static_cast<std::size_t>(n);
    }
    // A close failure is reported too, since a write error can first appear there.
    if (::close(fd) != 0) return shell::err(system_error_text(errno));
    return {};
}

shell::Result<void> replace_file_contents(const std::filesystem::path& p, std::string_view data) {
    auto temp = p;
    temp += ".tmp";
    auto written = write_whole_file(temp, data);
    if (written && ::rename(temp.c_str(), p.c_str()) == 0) return {};
    // errno describes the failed rename only when the write succeeded; otherwise the write's own
    // text is kept.
    std::string error = written ? system_error_text(errno) : written.error();
    ::unlink(temp.c_str());
    return shell::err(error);
}

}  // namespace platform
