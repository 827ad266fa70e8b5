/*
 * Implements the platform file calls with POSIX descriptors. FileHandle owns one descriptor, with
 * -1 meaning none, and a move leaves -1 behind. Interrupted reads and writes are retried, and any
 * other failure becomes the system's text for errno. A successful reserve marks an OutputFile so
 * that its destructor cuts the file back to its own length.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/process.h"

namespace platform {
namespace {

platform::Error last_error() { return platform::err(system_error_text(errno)); }

int fd_of(const FileHandle& handle) { return static_cast<int>(handle.get()); }

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other's is taken; a self-move leaves it
        // untouched.
        if (m_handle >= 0) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

platform::Result<FileInfo> file_info(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_error();
    return FileInfo{static_cast<std::uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

platform::Result<void> create_folders(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path), ec);
    if (ec) return platform::err(system_error_text(ec.value()));
    return {};
}

platform::Result<InputFile> InputFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return InputFile(FileHandle(fd));
}

platform::Result<std::uint64_t> InputFile::size() const {
    struct stat st {};
    if (::fstat(fd_of(m_handle), &st) != 0) return last_error();
    return static_cast<std::uint64_t>(st.st_size);
}

platform::Result<std::size_t> InputFile::read_at(std::uint64_t offset, void* buffer, std::size_t len) const {
    for (;;) {
        // pread leaves the descriptor's position alone, so const reads at any offsets need no
        // seek; 0 means the offset is at or past the end.
        ssize_t n = ::pread(fd_of(m_handle), buffer, len, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return last_error();
    }
}

platform::Result<OutputFile> OutputFile::create(const std::string& path) {
    // Mode 0666 is narrowed by the process umask, e.g. 022 gives 0644.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    return OutputFile(FileHandle(fd));
}

platform::Result<void> OutputFile::write_all(const void* data, std::size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        // write may take fewer bytes than asked: e.g. 100 asked and 60 written leaves 40 for the
        // next round.
        ssize_t n = ::write(fd_of(m_handle), p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return {};
}

platform::Result<void> OutputFile::flush_to_disk() {
    // The file's times go with its data and length: one more small write beside fdatasync's.
    if (::fsync(fd_of(m_handle)) != 0) return last_error();
    return {};
}

namespace {
// Cutting a file to its own length drops the blocks set aside past its end.
void give_back_reserved(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) (void)::ftruncate(fd, st.st_size);
}
}  // namespace

OutputFile::~OutputFile() {
    // Only after a successful reserve; a moved-from object holds -1 and skips this.
    if (m_reserved && m_handle.get() >= 0) give_back_reserved(fd_of(m_handle));
}

void OutputFile::reserve(std::uint64_t len) {
#ifdef __linux__
    // A zero length or one beyond off_t's range is not asked for at all.
    if (len == 0 || len > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
    // FALLOC_FL_KEEP_SIZE sets blocks aside past the end while the reported size stays unchanged.
    if (::fallocate(fd_of(m_handle), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(len)) == 0) {
        m_reserved = true;
        return;
    }
    // A file system may keep what it had set aside when it runs out part-way (ext4 does).
    give_back_reserved(fd_of(m_handle));
#else
    (void)len;
#endif
}

}  // namespace platform
