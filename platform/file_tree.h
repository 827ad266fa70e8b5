#pragma once
// A folder tree read and removed without following any link: what a recursive removal checks
// entry by entry before it deletes anything.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

class FileTree {
public:
    // A tree of the game folder's size is far below these; a deeper or larger one is refused
    // before anything is removed rather than held in memory (one open folder per level while it
    // is read, about 100 bytes per entry).
    static constexpr std::size_t max_depth = 256;
    static constexpr std::size_t max_entries = std::size_t{1} << 20;

    // Reads the entry at `root` (an absolute path whose folders hold no link, as the scope
    // resolves it) and, when it is a folder, every entry below it. A link is an entry of its own
    // and is never followed, nor is any folder on the way to `root`. The system's text on
    // failure, behind the entry's path when it is not `root` itself.
    static platform::Result<FileTree> read(const std::filesystem::path& root);

    // Every entry's path, `root` first, each folder before what it holds.
    const std::vector<std::filesystem::path>& paths() const { return m_paths; }

    // Removes the entries that were read, each folder after what it held, every one through its
    // opened parent folder: a link is removed as a link, and a folder that was replaced by a link
    // or by another folder since it was read stops the removal instead of being entered. An
    // entry that appeared since is left alone, so its folder fails as not empty. The first
    // failure stops the removal; what was removed before it stays removed.
    platform::Result<void> remove() const;

    // What read() keeps of each entry, to find it again when it is removed.
    struct Entry {
        std::string name;
        bool is_folder;
        std::uint64_t device;
        std::uint64_t inode;
        std::size_t end;  // one past the last entry below it (entries are in pre-order)
    };

private:
    std::vector<Entry> m_entries;
    std::vector<std::filesystem::path> m_paths;
};

}  // namespace platform
