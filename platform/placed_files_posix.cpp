#include "platform/placed_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#ifdef __linux__
#include <linux/openat2.h>
#endif

#include "platform/paths.h"
#include "platform/process.h"

namespace platform {

struct Folder::Handle {
    explicit Handle(int d) : fd(d) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { ::close(fd); }
    int fd;
};

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

shell::Error failed(int code) { return shell::err(system_error_text(code)); }

std::string text_of(std::string_view name) { return std::string(name); }

// Why opening `name` below `at` without following links failed: the link, or the system's text.
shell::Error refusal(int at, std::string_view name, int code) {
    struct stat st {};
    if (::fstatat(at, text_of(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return shell::err(link_refusal);
    return failed(code);
}

// Linux's own bound on the links of one path (MAXSYMLINKS): a loop ends there with ELOOP.
constexpr int max_links = 40;

// Whose links are followed: the user's own, and root's, which only the administrator makes
// (such as an image-based system's "/home" -> "var/home" on the way to a player's disk).
bool trusted_owner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

int fd_of(const FileHandle& h) { return static_cast<int>(h.get()); }

shell::Result<FileHandle> walk(FileHandle at, std::string_view relative, bool create, std::string shown, int& links_left);

// Follows the link `part` of `at` once its owner is trusted. The owner is read and the target
// taken from one handle of the link itself, so a link swapped after the check is never the one
// followed; the target is walked as any path, so a link on its way is checked the same way.
// `open_error` is what opening `part` as a folder gave: the answer when it is no link at all.
shell::Result<FileHandle> follow(const FileHandle& at, const std::string& part, int open_error,
                                 const std::string& shown, int& links_left) {
    FileHandle link(::openat(fd_of(at), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd_of(link) < 0) return failed(errno);
    struct stat st {};
    if (::fstat(fd_of(link), &st) != 0) return failed(errno);
    if (!S_ISLNK(st.st_mode)) return failed(open_error);
    if (!trusted_owner(st.st_uid)) return shell::err(std::string(foreign_link_refusal) + shown);
    if (--links_left < 0) return failed(ELOOP);
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(fd_of(link), "", target, sizeof target);
    if (n < 0) return failed(errno);
    if (static_cast<std::size_t>(n) == sizeof target) return failed(ENAMETOOLONG);
    std::string_view to(target, static_cast<std::size_t>(n));
    const bool absolute = to.starts_with('/');
    FileHandle from(absolute ? ::open("/", folder_flags) : ::fcntl(fd_of(at), F_DUPFD_CLOEXEC, 0));
    if (fd_of(from) < 0) return failed(errno);
    auto slash = shown.find_last_of('/');
    std::string from_shown = absolute || slash == 0 ? "/" : slash == std::string::npos ? "." : shown.substr(0, slash);
    return walk(std::move(from), to, false, std::move(from_shown), links_left);
}

// One component at a time, each opened with O_NOFOLLOW from the one above: where openat2 is
// missing (kernels before 5.6, or a sandbox that filters it), to make missing folders, and to
// follow a trusted link. `shown` is the path of `at`, for naming a refused link.
shell::Result<FileHandle> walk(FileHandle at, std::string_view relative, bool create, std::string shown, int& links_left) {
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string part = text_of(relative.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") continue;
        shown = shown.empty() || shown.ends_with('/') ? shown + part : shown + "/" + part;
        if (create && ::mkdirat(fd_of(at), part.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
        int next = ::openat(fd_of(at), part.c_str(), folder_flags | O_NOFOLLOW);
        if (next >= 0) {
            at = FileHandle(next);
            continue;
        }
        // A link gives ELOOP, or ENOTDIR for O_DIRECTORY on some kernels.
        if (errno != ELOOP && errno != ENOTDIR) return failed(errno);
        auto followed = follow(at, part, errno, shown, links_left);
        if (!followed) return shell::err(followed.error());
        at = std::move(*followed);
    }
    return at;
}

// The whole relative path in one call, refusing any link and any way out of the root: the
// descriptor, or the negated errno (ELOOP or EXDEV for a link on the way). Nothing when the
// call is not available, so the caller walks instead.
std::optional<int> open_beneath(int root, std::string_view relative) {
#if defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = folder_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root, text_of(relative).c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) return std::nullopt;
    return -errno;
#else
    (void)root;
    (void)relative;
    return std::nullopt;
#endif
}

}  // namespace

void Folder::HandleDeleter::operator()(Handle* handle) const { delete handle; }

shell::Result<Folder> Folder::open(const std::string& root, std::string_view relative, bool create) {
    if (auto ok = check_path_text(root); !ok) return shell::err(ok.error());
    if (auto ok = check_path_text(relative); !ok) return shell::err(ok.error());
    // The root is the one place where a link is followed.
    int root_fd = ::open(root.empty() ? "." : root.c_str(), folder_flags);
    if (root_fd < 0) return failed(errno);
    HandlePtr root_handle(new Handle(root_fd));
    std::string path = relative.empty() ? root : join(root, relative);
    if (relative.empty()) return Folder(std::move(root_handle), std::move(path));
    std::optional<int> fast = open_beneath(root_fd, relative);
    if (fast && *fast >= 0) return Folder(HandlePtr(new Handle(*fast)), std::move(path));
    // A missing folder is made, and a link followed, one component at a time.
    if (fast && *fast != -ELOOP && *fast != -EXDEV && !(create && *fast == -ENOENT)) return failed(-*fast);
    FileHandle start(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    if (fd_of(start) < 0) return failed(errno);
    int links_left = max_links;
    auto walked = walk(std::move(start), relative, create, root, links_left);
    if (!walked) return shell::err(walked.error());
    int fd = ::fcntl(fd_of(*walked), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failed(errno);
    return Folder(HandlePtr(new Handle(fd)), std::move(path));
}

shell::Result<OutputFile> Folder::create_file(std::string_view name) const {
    std::string n = text_of(name);
    int fd = ::openat(m_handle->fd, n.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return refusal(m_handle->fd, name, errno);
    return OutputFile(FileHandle(fd));
}

shell::Result<void> Folder::rename_replacing(std::string_view from, std::string_view to) const {
    // renameat replaces a link at `to` itself and never what it points at.
    if (::renameat(m_handle->fd, text_of(from).c_str(), m_handle->fd, text_of(to).c_str()) != 0) return failed(errno);
    return {};
}

shell::Result<void> Folder::remove_file(std::string_view name) const {
    if (::unlinkat(m_handle->fd, text_of(name).c_str(), 0) != 0) return failed(errno);
    return {};
}

bool Folder::has_folder(std::string_view name) const {
    struct stat st {};
    return ::fstatat(m_handle->fd, text_of(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

shell::Result<void> Folder::check_replaceable(std::string_view name) const {
    if (has_folder(name)) return failed(EISDIR);
    return {};
}

shell::Result<void> Folder::flush() const {
    if (::fsync(m_handle->fd) != 0) return failed(errno);
    return {};
}

shell::Result<void> Folder::flush_file_system() const {
#ifdef __linux__
    if (::syncfs(m_handle->fd) != 0) return failed(errno);
#else
    ::sync();
#endif
    return {};
}

namespace {

// A temporary file is removed only when no replacement holds its lock: a live one of another
// writer (another thread, another launcher) stays.
void remove_if_abandoned(int folder, const std::string& name) {
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) (void)::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
}

}  // namespace

void Folder::remove_leftovers_of(std::string_view name) const {
    auto list_names = [this] {
        std::vector<std::string> names;
        int fd = ::fcntl(m_handle->fd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            if (fd >= 0) ::close(fd);
            return names;
        }
        ::rewinddir(dir);
        while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
        ::closedir(dir);
        return names;
    };
    for (const auto& temp : take_leftovers(name, list_names)) remove_if_abandoned(m_handle->fd, temp);
}

Replacement::~Replacement() {
    if (m_done) return;
    (void)::unlinkat(m_folder->m_handle->fd, m_temp.c_str(), 0);
}

shell::Result<Replacement> Replacement::begin(std::shared_ptr<const Folder> folder, std::string name) {
    if (is_temporary_name(name)) return shell::err(temporary_name_refusal);
    const int at = folder->m_handle->fd;
    for (int attempt = 0;; ++attempt) {
        std::string temp = temporary_name_for(name);
        int fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 3) continue;
            return failed(errno);
        }
        // Held until the file is in place: a cleanup of leftovers never takes a live one. A
        // cleanup that won the race between the creation and the lock removes the file; then
        // another name is taken.
        struct stat st {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return Replacement(std::move(folder), std::move(name), std::move(temp), OutputFile(FileHandle(fd)));
        ::close(fd);
        if (attempt >= 3) return failed(EBUSY);
    }
}

shell::Result<void> Replacement::flush(Flush how) {
    if (how == Flush::now) return m_file->flush_to_disk();
#ifdef __linux__
    // Starts the file's writeback without waiting for it, so the disk works while the next
    // files are decoded and the file-system flush at the end finds little left to do.
    (void)::sync_file_range(m_file->m_handle.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return {};
}

shell::Result<void> Replacement::put_in_place(Flush how) {
    const Folder& folder = *m_folder;
    if (auto renamed = folder.rename_replacing(m_temp, m_name); !renamed) {
        m_file.reset();
        (void)::unlinkat(folder.m_handle->fd, m_temp.c_str(), 0);
        m_done = true;
        return renamed;
    }
    m_done = true;
    m_file.reset();  // the lock goes with it, after the name has changed
    if (how == Flush::now) {
        if (auto flushed = folder.flush(); !flushed) return flushed;
    }
    folder.remove_leftovers_of(m_name);
    return {};
}

}  // namespace platform
