/*
 * Implements FileTree with calls relative to open folder descriptors. read() opens the root's
 * parent by walking names from "/", and Reader records each entry in pre-order with its device,
 * inode and the index one past its subtree. remove() reopens that parent the same way. Remover
 * then walks the recorded entries, reopens each folder through its parent's descriptor and
 * compares its identity with the recorded one before entering it. It unlinks the children before
 * their folder. Both stop at the first failure.
 */
#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW makes a link as the last name fail the open, and O_DIRECTORY makes anything that is
// not a folder fail, so a descriptor opened with these flags is a real folder; O_CLOEXEC keeps it
// out of started programs.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Each descriptor is held by a FileHandle, so every return closes it.
int fd_of(const FileHandle& h) { return static_cast<int>(h.get()); }

// Only an entry below the root gets its path in the text; a failure at the root itself gives the
// bare system text.
platform::Error failure(const fs::path& at, const fs::path& root, int code) {
    return platform::err(at == root ? system_error_text(code) : to_text(at) + ": " + system_error_text(code));
}

platform::Error changed(const fs::path& at) { return platform::err(to_text(at) + ": replaced while the tree was being removed"); }

// Opens the folder by walking its names from "/", none of them followed as a link.
platform::Result<FileHandle> open_folder_by_names(const fs::path& folder) {
    FileHandle fd(::open("/", folder_flags));
    if (fd.get() < 0) return platform::err(system_error_text(errno));
    // For "/srv/game/" the parts are "srv", "game" and an empty one from the trailing separator,
    // which is skipped.
    for (const auto& part : folder.relative_path()) {
        if (part.empty()) continue;
        // Each level is opened from the previous level's descriptor, so only names already opened
        // as real folders are passed through.
        FileHandle next(::openat(fd_of(fd), part.c_str(), folder_flags));
        if (next.get() < 0) return platform::err(system_error_text(errno));
        fd = std::move(next);
    }
    return fd;
}

struct Reader {
    const fs::path& root;
    std::vector<FileTree::Entry>& entries;
    std::vector<fs::path>& paths;

    // Adds the entry `name` of the open folder `parent_fd` and, for a folder, what it holds.
    platform::Result<void> add(int parent_fd, const std::string& name, const fs::path& path, std::size_t depth) {
        // Checked before the push, so at most max_entries entries are ever kept.
        if (entries.size() >= FileTree::max_entries) return platform::err(to_text(root) + ": more than " +
                                                                          std::to_string(FileTree::max_entries) + " entries");
        struct stat st;
        // AT_SYMLINK_NOFOLLOW describes a link itself, so a link to a folder is not S_ISDIR, is
        // recorded as a plain entry and is never entered.
        if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failure(path, root, errno);
        const std::size_t index = entries.size();
        const bool folder = S_ISDIR(st.st_mode);
        // end starts at index + 1, which is already right for a non-folder (empty subtree); a
        // folder's end is set after its children are added.
        entries.push_back({name, folder, static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino), index + 1});
        paths.push_back(path);
        if (!folder) return {};
        // The root is depth 0, so folders are listed only at depths 0 to 255; a folder at depth
        // 256 fails the read.
        if (depth >= FileTree::max_depth)
            return platform::err(to_text(path) + ": nested deeper than " + std::to_string(FileTree::max_depth) + " folders");

        FileHandle fd(::openat(parent_fd, name.c_str(), folder_flags));
        if (fd.get() < 0) return failure(path, root, errno);
        struct stat opened;
        if (::fstat(fd_of(fd), &opened) != 0) return failure(path, root, errno);
        // The name may have been swapped between fstatat and openat; matching device and inode
        // proves the listing is of the entry just recorded.
        if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return changed(path);

        // fdopendir takes its own descriptor, so the folder stays open for the entries' stat calls.
        int listing_fd = ::dup(fd_of(fd));
        if (listing_fd < 0) return failure(path, root, errno);
        // On success the stream owns listing_fd and closedir closes it; only on failure must it be
        // closed here.
        DIR* dir = ::fdopendir(listing_fd);
        if (!dir) {
            const int e = errno;
            ::close(listing_fd);
            return failure(path, root, e);
        }
        std::vector<std::string> names;
        // readdir gives null both at the end and on error; clearing errno before each call tells
        // them apart, so a nonzero value after the loop means a failed listing.
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            std::string_view n = d->d_name;
            if (n != "." && n != "..") names.emplace_back(n);
            errno = 0;
        }
        const int listing_error = errno;
        ::closedir(dir);
        if (listing_error != 0) return failure(path, root, listing_error);

        // Names are collected and the stream is closed before recursing, so only one listing
        // stream is open at a time, plus one folder descriptor per level.
        for (const auto& child : names) {
            auto added = add(fd_of(fd), child, path / child, depth + 1);
            if (!added) return added;
        }
        // A folder at index 3 holding two files gets end 6: entries 4 and 5 are its subtree.
        entries[index].end = entries.size();
        return {};
    }
};

struct Remover {
    const fs::path& root;
    const std::vector<FileTree::Entry>& entries;
    const std::vector<fs::path>& paths;

    bool same(const struct stat& st, const FileTree::Entry& e) const {
        return static_cast<std::uint64_t>(st.st_dev) == e.device && static_cast<std::uint64_t>(st.st_ino) == e.inode;
    }

    platform::Result<void> remove(int parent_fd, std::size_t index) const {
        const FileTree::Entry& e = entries[index];
        const fs::path& path = paths[index];
        if (e.is_folder) {
            // Entered only when the name still opens, as a folder and not through a link, the
            // folder that was read and checked.
            FileHandle fd(::openat(parent_fd, e.name.c_str(), folder_flags));
            if (fd.get() < 0) return failure(path, root, errno);
            struct stat st;
            if (::fstat(fd_of(fd), &st) != 0) return failure(path, root, errno);
            if (!same(st, e)) return changed(path);
            // Each step jumps to the child's end and so skips its subtree: with folder 0 (end 5),
            // folder 1 (end 3) holding entry 2, and files 3 and 4, the loop visits 1, 3 and 4.
            for (std::size_t child = index + 1; child < e.end; child = entries[child].end) {
                auto removed = remove(fd_of(fd), child);
                if (!removed) return removed;
            }
            // AT_REMOVEDIR removes only an empty folder, so an entry created after the read makes
            // this fail instead of being removed.
            if (::unlinkat(parent_fd, e.name.c_str(), AT_REMOVEDIR) != 0) return failure(path, root, errno);
            return {};
        }
        // unlinkat never follows a link: whatever holds the name now, only the name goes.
        if (::unlinkat(parent_fd, e.name.c_str(), 0) != 0) return failure(path, root, errno);
        return {};
    }
};

}  // namespace

platform::Result<FileTree> FileTree::read(const fs::path& root) {
    // Refuses a relative path, a bare root such as "/", and a path ending in a separator such as
    // "/a/b/", whose filename is empty.
    if (!root.is_absolute() || !root.has_relative_path() || root.filename().empty())
        return platform::err(to_text(root) + ": not a removable path");
    auto parent = open_folder_by_names(root.parent_path());
    if (!parent) return platform::err(parent.error());
    FileTree tree;
    Reader reader{root, tree.m_entries, tree.m_paths};
    auto added = reader.add(fd_of(*parent), root.filename().native(), root, 0);
    if (!added) return platform::err(added.error());
    return tree;
}

platform::Result<void> FileTree::remove() const {
    if (m_entries.empty()) return {};
    // The root is always the first path, because add() pushes it before any child.
    const fs::path& root = m_paths.front();
    auto parent = open_folder_by_names(root.parent_path());
    if (!parent) return platform::err(parent.error());
    // Index 0 is the root, whose end covers every entry.
    return Remover{root, m_entries, m_paths}.remove(fd_of(*parent), 0);
}

}  // namespace platform
