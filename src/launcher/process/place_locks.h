#pragma once
// The places that operations hold, seen by every launcher process of this user: lock files in
// the folder "locks" beside the state files, one per place, named by a hash of the place's one
// spelling (absolute, normal, links resolved). A game folder is one game with the folders that
// hold it and those inside it, so a place is taken the way a tree is locked: its own file
// exclusively and the file of every folder above it shared. A place inside a held one then
// meets the holder's exclusive lock on the way down, and one holding it the holders' shared
// locks on its own file. The files sit in the data folder, not in the game folder: the one
// registry sees every nesting of places, and no lock keeps a game folder open (on Windows an
// open file would keep the page from deleting "element" after a cancel). A launcher killed
// while it holds a place gives its locks back with its end; the files left behind are empty
// and harmless. Launchers of two users, with two data folders, do not see each other's locks.
//
// Byte 0 of a file stands for the place; byte 1 + k for an operation of kind k holding there or
// below, so that a refused call can name the holder's kind. A probe (the folder probe's
// removal of a leftover partial file, a test before the game start) takes byte 0 alone.

#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "platform/file_lock.h"

namespace tl {

inline constexpr int place_lock_kinds = 3;

// Another holder stands in the way: an operation of that kind, or none known (a probe, or a
// holder that ended meanwhile: asking again soon is worth it).
struct PlaceHeldElsewhere {
    std::optional<int> kind;
};

// The locks of one held place; given back when destroyed. Empty when the lock folder cannot be
// used: the claims inside this process still stand, and no operation is refused for a data
// folder that cannot be written.
class PlaceLocks {
public:
    PlaceLocks() = default;
    PlaceLocks(PlaceLocks&&) noexcept = default;
    PlaceLocks& operator=(PlaceLocks&&) noexcept = default;

private:
    friend std::variant<PlaceLocks, PlaceHeldElsewhere> lock_place(const std::filesystem::path& key,
                                                                    std::optional<int> kind);
    std::vector<platform::FileLock> m_held;
};

// Takes `key` for an operation of `kind` (0 to place_lock_kinds - 1), or as a probe without one.
std::variant<PlaceLocks, PlaceHeldElsewhere> lock_place(const std::filesystem::path& key, std::optional<int> kind);

}  // namespace tl
