#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {

shell::Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
    // flock, not fcntl: its lock belongs to this opening, so no other opening of the same file
    // in this process can drop it by closing, and O_CLOEXEC keeps it out of started programs.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return shell::err(system_error_text(errno));
    FileHandle handle(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        if (errno != EINTR) return shell::err(system_error_text(errno));
    }
    return std::optional<FileLock>(FileLock(std::move(handle)));
}

}  // namespace platform
