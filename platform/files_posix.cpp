/*
 * POSIX forms of the launcher's file operations, built on direct system calls whose errno becomes
 * the system's text; there are no blocking attributes here, so clearing them does nothing.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/process.h"

namespace platform {

bool path_exists(const std::filesystem::path& p) {
    struct stat st;
    // stat follows links, so a link whose target is missing counts as absent.
    return ::stat(p.c_str(), &st) == 0;
}

bool clear_blocking_attributes(const std::filesystem::path&) { return false; }

platform::Result<void> remove_file(const std::filesystem::path& p) {
    struct stat st;
    // lstat does not follow links, so a link to a folder is unlinked as a link while a real folder
    // gives the EISDIR text; when lstat fails, unlink reports the error.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return platform::err(system_error_text(EISDIR));
    if (::unlink(p.c_str()) != 0) return platform::err(system_error_text(errno));
    return {};
}

namespace {

// Writes all of `data` to the open file and closes it, whatever happens.
platform::Result<void> write_and_close(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A write interrupted before it wrote anything is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return platform::err(system_error_text(e));
        }
        // A partial write moves the start forward, and the loop writes the rest.
        done += static_cast<std::size_t>(n);
    }
    // A failing close is reported too, after the descriptor is released.
    if (::close(fd) != 0) return platform::err(system_error_text(errno));
    return {};
}

}  // namespace

platform::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data) {
    // Truncated only once it is known to be a plain file with no other name; O_NONBLOCK keeps a
    // planted FIFO from stalling the opening.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return platform::err(system_error_text(errno));
    struct stat st;
    // A second hard link gives st_nlink above 1 and is refused before anything is truncated; a
    // failing fstat is also reported as not_own_plain_file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return platform::err(std::string(not_own_plain_file));
    }
    if (::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        return platform::err(system_error_text(e));
    }
    return write_and_close(fd, data);
}

platform::Result<void> write_new_file(const std::filesystem::path& p, std::string_view data) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return platform::err(system_error_text(errno));
    auto written = write_and_close(fd, data);
    // O_EXCL means this call created the file, so only its own partly written file is unlinked.
    if (!written) ::unlink(p.c_str());
    return written;
}

platform::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename(2) replaces the target in one step, so a reader of `to` sees the old file or the new
    // one.
    if (::rename(from.c_str(), to.c_str()) != 0) return platform::err(system_error_text(errno));
    return {};
}

}  // namespace platform
