#include "platform/placed_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <set>
#include <thread>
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

platform::Error failed(int code) { return platform::err(system_error_text(code)); }

std::string text_of(std::string_view name) { return std::string(name); }

// Why opening `name` below `at` without following links failed: the link, or the system's text.
platform::Error refusal(int at, std::string_view name, int code) {
    struct stat st {};
    if (::fstatat(at, text_of(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return platform::err(link_refusal);
    return failed(code);
}

// Linux's own bound on the links of one path (MAXSYMLINKS): a loop ends there with ELOOP.
constexpr int max_links = 40;

// Whose links are followed: the user's own, and root's, which only the administrator makes
// (such as an image-based system's "/home" -> "var/home" on the way to a player's disk).
bool trusted_owner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

int fd_of(const FileHandle& h) { return static_cast<int>(h.get()); }

platform::Result<FileHandle> walk(FileHandle at, std::string_view relative, bool create, std::string shown, int& links_left);

// Follows the link `part` of `at` once its owner is trusted. The owner is read and the target
// taken from one handle of the link itself, so a link swapped after the check is never the one
// followed; the target is walked as any path, so a link on its way is checked the same way.
// `open_error` is what opening `part` as a folder gave: the answer when it is no link at all.
platform::Result<FileHandle> follow(const FileHandle& at, const std::string& part, int open_error,
                                    const std::string& shown, int& links_left) {
    FileHandle link(::openat(fd_of(at), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd_of(link) < 0) return failed(errno);
    struct stat st {};
    if (::fstat(fd_of(link), &st) != 0) return failed(errno);
    if (!S_ISLNK(st.st_mode)) return failed(open_error);
    if (!trusted_owner(st.st_uid)) return platform::err(std::string(foreign_link_refusal) + shown);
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
platform::Result<FileHandle> walk(FileHandle at, std::string_view relative, bool create, std::string shown, int& links_left) {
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
        if (!followed) return platform::err(followed.error());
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

platform::Result<Folder> Folder::open(const std::string& root, std::string_view relative, bool create) {
    if (auto ok = check_path_text(root); !ok) return platform::err(ok.error());
    if (auto ok = check_path_text(relative); !ok) return platform::err(ok.error());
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
    if (!walked) return platform::err(walked.error());
    int fd = ::fcntl(fd_of(*walked), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failed(errno);
    return Folder(HandlePtr(new Handle(fd)), std::move(path));
}

platform::Result<OutputFile> Folder::create_file(std::string_view name) const {
    std::string n = text_of(name);
    int fd = ::openat(m_handle->fd, n.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return refusal(m_handle->fd, name, errno);
    return OutputFile(FileHandle(fd));
}

platform::Result<void> Folder::rename_replacing(std::string_view from, std::string_view to) const {
    // renameat replaces a link at `to` itself and never what it points at.
    if (::renameat(m_handle->fd, text_of(from).c_str(), m_handle->fd, text_of(to).c_str()) != 0) return failed(errno);
    return {};
}

platform::Result<void> Folder::remove_file(std::string_view name) const {
    if (::unlinkat(m_handle->fd, text_of(name).c_str(), 0) != 0) return failed(errno);
    return {};
}

bool Folder::has_folder(std::string_view name) const {
    struct stat st {};
    return ::fstatat(m_handle->fd, text_of(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

platform::Result<void> Folder::check_replaceable(std::string_view name) const {
    if (has_folder(name)) return failed(EISDIR);
    return {};
}

platform::Result<void> Folder::flush() const {
    if (::fsync(m_handle->fd) != 0) return failed(errno);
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

namespace {

// Flushes at once: ext4 joins the flushes that wait together into one journal commit, so a
// few threads take far more files per second than one (500 files of 300 KiB on this loaded
// machine: one thread 46 to 62 MB/s, four 343 to 523 MB/s).
constexpr std::size_t flush_threads = 4;
// Files in place and waiting for their flush, each holding its descriptor: when the disk falls
// this far behind, the writer waits for it.
constexpr std::size_t max_waiting_files = 64;
// Folders climbed from a folder to the top: more than any game's tree, fewer than a loop.
constexpr int max_folder_depth = 64;

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> id_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

}  // namespace

struct FlushBatch::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<OutputFile> waiting;  // in place, their data not yet flushed
    std::size_t flushing = 0;
    int failure = 0;  // the first flush's errno, kept without allocating on the flush threads
    bool stop = false;
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const Folder>> folders;  // each folder once
    std::set<FolderId> folder_ids;
    std::shared_ptr<const Folder> last_folder;  // most files come in runs of one folder

    void add(OutputFile file, const std::shared_ptr<const Folder>& folder);
    void note_locked(const std::shared_ptr<const Folder>& folder);
    void start_threads_locked();
    void flush_waiting();
    platform::Result<void> flush_folders(const Folder& top);
};

void FlushBatch::State::note_locked(const std::shared_ptr<const Folder>& folder) {
    if (folder == last_folder) return;
    last_folder = folder;
    auto id = id_of(folder->m_handle->fd);
    if (!id || folder_ids.insert(*id).second) folders.push_back(folder);
}

void FlushBatch::State::start_threads_locked() {
    if (!threads.empty()) return;
    try {
        while (threads.size() < flush_threads) threads.emplace_back([this] { flush_waiting(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: then each file is flushed as it comes (add).
    }
}

void FlushBatch::State::add(OutputFile file, const std::shared_ptr<const Folder>& folder) {
    std::unique_lock lock(mutex);
    note_locked(folder);
    start_threads_locked();
    if (threads.empty()) {
        lock.unlock();
        int code = ::fsync(fd_of(file.m_handle)) == 0 ? 0 : errno;
        lock.lock();
        if (code != 0 && failure == 0) failure = code;
        return;
    }
    changed.wait(lock, [&] { return waiting.size() < max_waiting_files; });
    waiting.push_back(std::move(file));
    changed.notify_all();
}

void FlushBatch::State::flush_waiting() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return stop || !waiting.empty(); });
        if (waiting.empty()) return;
        int code = 0;
        {
            OutputFile file = std::move(waiting.front());
            waiting.pop_front();
            ++flushing;
            lock.unlock();
            changed.notify_all();  // room for the writer
            // fsync, not fdatasync: a new file's length is what a power cut would lose.
            if (::fsync(fd_of(file.m_handle)) != 0) code = errno;
        }  // closed before the lock is taken again
        lock.lock();
        if (code != 0 && failure == 0) failure = code;
        --flushing;
        changed.notify_all();
    }
}

// Each folder, then the folders above it up to `top`: a folder made by the run is a name in its
// parent. Climbing by ".." finds the parent on disk also when the folder is a mount of its own.
platform::Result<void> FlushBatch::State::flush_folders(const Folder& top) {
    auto top_id = id_of(top.m_handle->fd);
    if (!top_id) return failed(errno);
    std::set<FolderId> flushed;
    auto flush_one = [&](int fd, const FolderId& id) -> platform::Result<void> {
        if (!flushed.insert(id).second) return {};
        if (::fsync(fd) != 0) return failed(errno);
        return {};
    };
    if (auto r = flush_one(top.m_handle->fd, *top_id); !r) return r;
    for (const auto& folder : folders) {
        int at = ::fcntl(folder->m_handle->fd, F_DUPFD_CLOEXEC, 0);
        if (at < 0) return failed(errno);
        for (int depth = 0; depth < max_folder_depth; ++depth) {
            auto id = id_of(at);
            if (!id) break;
            // A folder met before has had its way up flushed already.
            bool seen = flushed.count(*id) != 0;
            if (*id == *top_id || seen) break;
            if (auto r = flush_one(at, *id); !r) {
                ::close(at);
                return r;
            }
            int up = ::openat(at, "..", folder_flags);
            ::close(at);
            if (up < 0) return failed(errno);
            at = up;
        }
        ::close(at);
    }
    return {};
}

FlushBatch::FlushBatch() : m_state(std::make_unique<State>()) {}

FlushBatch::~FlushBatch() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    for (auto& t : m_state->threads) t.join();
}

void FlushBatch::include(std::shared_ptr<const Folder> folder) {
    std::lock_guard lock(m_state->mutex);
    m_state->note_locked(folder);
}

platform::Result<void> FlushBatch::make_durable(const Folder& top) {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.waiting.empty() && s.flushing == 0; });
    if (s.failure != 0) return failed(s.failure);
    return s.flush_folders(top);
}

Replacement::~Replacement() {
    if (m_done) return;
    (void)::unlinkat(m_folder->m_handle->fd, m_temp.c_str(), 0);
}

platform::Result<Replacement> Replacement::begin(std::shared_ptr<const Folder> folder, std::string name) {
    if (is_temporary_name(name)) return platform::err(temporary_name_refusal);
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

platform::Result<void> Replacement::flush() { return m_file->flush_to_disk(); }

platform::Result<void> Replacement::rename_into_place() {
    const Folder& folder = *m_folder;
    m_done = true;
    if (auto renamed = folder.rename_replacing(m_temp, m_name); !renamed) {
        m_file.reset();
        (void)::unlinkat(folder.m_handle->fd, m_temp.c_str(), 0);
        return renamed;
    }
    return {};
}

platform::Result<void> Replacement::put_in_place() {
    if (auto renamed = rename_into_place(); !renamed) return renamed;
    m_file.reset();  // the lock goes with it, after the name has changed
    if (auto flushed = m_folder->flush(); !flushed) return flushed;
    m_folder->remove_leftovers_of(m_name);
    return {};
}

// Nothing yet: one of the batch's threads flushes the file once it is in place. (Starting its
// writeback here, with sync_file_range, cost the writing thread the submission of every page:
// 1 to 8 % of the extraction benchmark's throughput.)
platform::Result<void> Replacement::flush(FlushBatch&) { return {}; }

platform::Result<void> Replacement::put_in_place(FlushBatch& batch) {
    if (auto renamed = rename_into_place(); !renamed) return renamed;
    OutputFile file = std::move(*m_file);
    m_file.reset();
    batch.m_state->add(std::move(file), m_folder);
    m_folder->remove_leftovers_of(m_name);
    return {};
}

}  // namespace platform
