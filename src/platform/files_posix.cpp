#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {

bool path_exists(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

shell::Result<void> remove_file(const std::filesystem::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return shell::err(system_error_text(EISDIR));
    if (::unlink(p.c_str()) != 0) return shell::err(system_error_text(errno));
    return {};
}

shell::Result<OutputFile> OutputFile::create(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return shell::err(system_error_text(errno));
    return OutputFile(fd);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

OutputFile::~OutputFile() { (void)close(); }

shell::Result<void> OutputFile::write_all(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return shell::err(system_error_text(errno));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

shell::Result<void> OutputFile::close() {
    if (m_fd < 0) return {};
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) return shell::err(system_error_text(errno));
    return {};
}

shell::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data) {
    auto file = OutputFile::create(p);
    if (!file) return shell::err(file.error());
    if (auto w = file->write_all(data); !w) return w;
    return file->close();
}

}  // namespace platform
