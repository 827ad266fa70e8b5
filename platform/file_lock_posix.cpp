#include "platform/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {

platform::Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path, std::uint64_t offset,
                                                         Mode mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return platform::err(system_error_text(errno));
    FileHandle handle(fd);
    // An open file description's lock (not a classic fcntl lock, which belongs to the process and
    // which closing any other opening of the file would drop; not flock, which takes no range),
    // and O_CLOEXEC keeps it out of started programs.
    struct flock range {};
    range.l_type = mode == Mode::exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EAGAIN || errno == EACCES) return std::optional<FileLock>();
        if (errno != EINTR) return platform::err(system_error_text(errno));
    }
    return std::optional<FileLock>(FileLock(std::move(handle)));
}

}  // namespace platform
